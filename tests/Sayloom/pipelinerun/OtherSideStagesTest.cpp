#include "ArchiveFixture.h"
#include "TestSupport.h"

#include "appstate/StoreLookups.h"
#include "health/PipelineDiagnostics.h"
#include "pipeline/MixedTurnSplit.h"
#include "pipeline/OtherSideLines.h"
#include "pipeline/VoiceHooks.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

QString wordsOfLength(qsizetype length)
{
    const QStringList words{u"сегодня"_s, u"обсуждаем"_s, u"квартальный"_s, u"отчёт"_s, u"и"_s, u"планы"_s};
    QString text;
    for (int i = 0; text.size() < length; ++i)
        text += (text.isEmpty() ? QString() : u" "_s) + words[i % words.size()];
    return text;
}

} // namespace

TEST(OverlapStage, ACrossTalkDuplicateIsLoggedWithItsMinuteSecondAndFirstSixtyCharacters)
{
    const QString text = wordsOfLength(80);
    ASSERT_GE(text.size(), 80);
    PipelineDiagnostics diagnostics;
    const QList<QList<TranscriptSegment>> lines{{{125.9, 131.9, text}}, {{125.9, 131.9, text}}};
    const QList<QList<TranscriptSegment>> kept =
        OtherSideLines::runOverlapDedup({u"A"_s, u"B"_s}, lines, {}, diagnostics);
    // One voice keeps its line, the other stays with an empty list.
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].size() + kept[1].size(), 1);
    ASSERT_EQ(diagnostics.lines().size(), 2) << diagnostics.lines().join(u'\n').toStdString();
    EXPECT_EQ(diagnostics.lines()[0], u"Двойная расшифровка перекрытий: 1 дубл., удалено реплик 1, укорочено 0"_s);
    const QString removedVoice = kept[0].isEmpty() ? u"A"_s : u"B"_s;
    const QString keptVoice = kept[0].isEmpty() ? u"B"_s : u"A"_s;
    EXPECT_EQ(diagnostics.lines()[1], u"  02:05 «"_s + text.left(60) + u"» → оставлено у голоса "_s + keptVoice
                                          + u", убрано у голоса "_s + removedVoice + u" (короче)"_s);
}

TEST(OverlapStage, DifferentWordsPassUnchangedAndNothingIsLogged)
{
    PipelineDiagnostics diagnostics;
    const QList<QList<TranscriptSegment>> lines{{{1, 3, u"добрый день коллеги"_s}}, {{1.2, 3, u"начнём с отчёта"_s}}};
    const QList<QList<TranscriptSegment>> kept =
        OtherSideLines::runOverlapDedup({u"A"_s, u"B"_s}, lines, {}, diagnostics);
    EXPECT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].size(), 1);
    EXPECT_EQ(kept[1].size(), 1);
    EXPECT_TRUE(diagnostics.lines().isEmpty());
}

TEST(OverlapStage, SpanEmbeddingsWeighOverlapAndSkipSetAsideVoices)
{
    const QList<DiarizedSpan> spans{{0, 2, u"A"_s, {1, 0}}, {1, 4, u"B"_s, {0, 1}}};
    // [1, 2] overlaps A for 1 s and B for 1 s; [3, 5] only B.
    EXPECT_EQ(OtherSideLines::spanEmbedding(spans, 1, 2), (QList<float>{0.5f, 0.5f}));
    EXPECT_EQ(OtherSideLines::spanEmbedding(spans, 3, 5), (QList<float>{0, 1}));
    EXPECT_FALSE(OtherSideLines::spanEmbedding(spans, 4, 6));
    const QList<DiarizedSpan> kept = OtherSideLines::spansExcludingVoices(spans, {u"A"_s, u"B"_s}, {u"B"_s});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_FALSE(OtherSideLines::spanEmbedding(kept, 3, 5));
    EXPECT_EQ(OtherSideLines::spansExcludingVoices(spans, {u"A"_s, u"B"_s}, {}).size(), 2);
}

TEST(MixedTurns, LinesAreSampledInWindowsFromThreeSeconds)
{
    using Windows = QList<std::pair<double, double>>;
    EXPECT_TRUE(MixedTurnSplit::windows(0, 2.9).isEmpty());
    EXPECT_FALSE(MixedTurnSplit::windows(0, 3.0).isEmpty());
    EXPECT_EQ(MixedTurnSplit::windows(10.0, 13.0),
              (Windows{{10.0, 11.5}, {10.75, 12.25}, {11.5, 13.0}, {12.25, 13.0}}));
}

namespace {

class MixedTurnRun : public ::testing::Test {
protected:
    AppSettings::StoreOverride settings;
    QTemporaryDir data;
    ArchiveFixture archive;
    PipelineDiagnostics diagnostics;
    int requests = 0;

    void SetUp() override { AppSettings::StorageLocation::setCustomDataDirectory(data.path()); }
    void TearDown() override { AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt); }

    VoiceHooks hooks(const QMap<QString, QList<float>> &voices)
    {
        VoiceHooksInput input;
        for (auto voice = voices.cbegin(); voice != voices.cend(); ++voice) {
            input.clustering.canonical.insert(voice.key(), voice.key());
            input.voices.insert(voice.key(), voice.value());
        }
        return makeVoiceHooks(input, {}, archive.context(), diagnostics);
    }

    // The embedding model is scripted here: the stand-in models give no voices that change on cue,
    // and what is under test is how the stage uses the embeddings. Ranges that end by 13 s sound
    // like voice A, later ones like voice B.
    MixedTurnSplit::EmbeddingService service()
    {
        return [this](QList<std::pair<double, double>> ranges) -> QCoro::Task<QList<std::optional<QList<float>>>> {
            ++requests;
            QList<std::optional<QList<float>>> answer;
            for (const auto &[start, end] : ranges)
                answer.append(end <= 13.0 ? QList<float>{1, 0} : QList<float>{0, 1});
            co_return answer;
        };
    }

    QList<OtherSideLines::VoiceLine> split(const QString &text, const QMap<QString, QList<float>> &voices)
    {
        Utterance line(QUuid::createUuid(), 10.0, 16.0, text);
        const VoiceHooks run = hooks(voices);
        const QList<OtherSideLines::VoiceLine> lines{{line, u"A"_s}};
        const MixedTurnSplit::EmbeddingService embed = service();
        return runSync(MixedTurnSplit::run(lines, voices, true, true, run, embed, diagnostics));
    }
};

} // namespace

TEST_F(MixedTurnRun, ALineWhoseVoiceChangesIsCutInTwoAtAWord)
{
    const QMap<QString, QList<float>> voices{{u"A"_s, {1, 0}}, {u"B"_s, {0, 1}}};
    const QList<OtherSideLines::VoiceLine> lines = split(u"раз два три четыре пять шесть"_s, voices);
    ASSERT_EQ(lines.size(), 2) << diagnostics.lines().join(u'\n').toStdString();
    EXPECT_EQ(lines[0].label, u"A"_s);
    EXPECT_EQ(lines[1].label, u"B"_s);
    EXPECT_EQ(lines[0].utterance.start(), 10.0);
    EXPECT_EQ(lines[0].utterance.end(), lines[1].utterance.start());
    EXPECT_EQ(lines[1].utterance.end(), 16.0);
    EXPECT_EQ(lines[0].utterance.text() + u' ' + lines[1].utterance.text(), u"раз два три четыре пять шесть"_s);
    EXPECT_EQ(requests, 2);
    EXPECT_TRUE(diagnostics.lines().contains(u"  ✂️ реплика [10.0–16.0] разделена: «Собеседник 1» | «Собеседник 2»"_s))
        << diagnostics.lines().join(u'\n').toStdString();
    EXPECT_EQ(diagnostics.lines().last(),
              u"Разделение смешанных ходов: разбито 1, переподписано целиком 0 из 1 проверенных блоков (≥3.0с)."_s);
}

TEST_F(MixedTurnRun, ThreeWordsAreNeverSplitAndNothingIsLogged)
{
    const QMap<QString, QList<float>> voices{{u"A"_s, {1, 0}}, {u"B"_s, {0, 1}}};
    const QList<OtherSideLines::VoiceLine> lines = split(u"раз два три"_s, voices);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].utterance.text(), u"раз два три"_s);
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(diagnostics.lines().filter(u"реплика ["_s).isEmpty());
    EXPECT_TRUE(diagnostics.lines().filter(u"Разделение смешанных ходов"_s).isEmpty());
}

TEST_F(MixedTurnRun, OneVoiceAsksForNoEmbedding)
{
    const QList<OtherSideLines::VoiceLine> lines = split(u"раз два три четыре пять шесть"_s, {{u"A"_s, {1, 0}}});
    EXPECT_EQ(lines.size(), 1);
    EXPECT_EQ(requests, 0);
}
