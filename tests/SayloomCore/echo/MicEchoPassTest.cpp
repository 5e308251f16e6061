// The microphone echo pass with confirmations given by the test: the confirmation is the caller's
// seam (the transcription run builds it from the near-end detector, see EchoMeetingsTest).

#include "echo/MicEchoPass.h"

#include "EchoTestLines.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace Qt::StringLiterals;
using sayloom::testing::runSync;
using sayloom::testing::sameLines;
using sayloom::testing::syntheticWord;

namespace {

// A meeting of three 240 s windows; in each window the other side says 40 two-word lines, and the
// windows listed in `copied` hear every line again in the microphone 0.1 s later. The owner says
// one line of words of its own in every window.
struct Lines {
    QList<TranscriptSegment> owner;
    QList<TranscriptSegment> others;
};

Lines meeting(const QList<int> &copied)
{
    Lines lines;
    for (int window = 0; window < 3; ++window) {
        const double base = window * 240.0;
        lines.owner.append({base + 1, base + 4, u"мой собственный комментарий"_s});
        for (int i = 0; i < 40; ++i) {
            const double start = base + 10 + i * 5;
            const QString text = syntheticWord(window * 100 + 2 * i) + u' ' + syntheticWord(window * 100 + 2 * i + 1);
            lines.others.append({start, start + 2, text});
            if (copied.contains(window))
                lines.owner.append({start + 0.1, start + 2.1, text});
        }
    }
    std::sort(lines.owner.begin(), lines.owner.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
    return lines;
}

NearEcho::Verdict echoVerdict(bool confirmed)
{
    return {NearEcho::Estimate{0.1, 12, 14, 40, -18.04f, 0.256, 0.4}, confirmed};
}

MicEchoPass::Confirmation answering(std::optional<QList<NearEcho::Verdict>> answer, QList<double> *asked = nullptr)
{
    return [answer, asked](QList<EchoDedup::WindowVerdict> windows)
               -> QCoro::Task<std::optional<QList<NearEcho::Verdict>>> {
        if (asked)
            for (const EchoDedup::WindowVerdict &window : windows)
                asked->append(window.start);
        co_return answer;
    };
}

const QString copyText = u"4–8 мин: копия +0.10 с, -18.0 дБ, владелец один 26% (12 голосов из 40 окон) — "_s;

} // namespace

TEST(MicEchoPass, NothingToDoWithoutTheFlagOrTheOtherSide)
{
    const Lines lines = meeting({1});
    for (const auto &[owner, others, enabled] :
         {std::tuple{lines.owner, lines.others, false}, std::tuple{lines.owner, QList<TranscriptSegment>(), true},
          std::tuple{QList<TranscriptSegment>(), lines.others, true}}) {
        const MicEchoPass::Outcome outcome = runSync(MicEchoPass::run(owner, others, enabled, answering(std::nullopt)));
        EXPECT_TRUE(sameLines(outcome.segments, owner));
        EXPECT_FALSE(outcome.report);
        EXPECT_FALSE(outcome.micChanged);
    }
}

TEST(MicEchoPass, NoTriggeredWindowLeavesTheOwnerAlone)
{
    const Lines lines = meeting({});
    QList<double> asked;
    const MicEchoPass::Outcome outcome =
        runSync(MicEchoPass::run(lines.owner, lines.others, true, answering(std::nullopt, &asked)));
    EXPECT_TRUE(sameLines(outcome.segments, lines.owner));
    EXPECT_FALSE(outcome.micChanged);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(outcome.report,
              u"Эхо собеседников в микрофоне: не обнаружено (сдвиг +0.0 с, окон 3, макс. доля повторов 0%) — микрофон не тронут."_s);

    // The other side said nothing that makes a word: no windows at all.
    const QList<TranscriptSegment> noise{{5, 6, u"—"_s}};
    const MicEchoPass::Outcome empty = runSync(MicEchoPass::run(lines.owner, noise, true, answering(std::nullopt)));
    EXPECT_EQ(empty.report,
              u"Эхо собеседников в микрофоне: не обнаружено (сдвиг +0.0 с, окон 0, макс. доля повторов —) — микрофон не тронут."_s);
}

TEST(MicEchoPass, ConfirmedWindowsAreCleanedTheOthersKept)
{
    const Lines lines = meeting({0, 1, 2});
    const Lines ownerOnly = meeting({});
    QList<double> asked;
    const QList<NearEcho::Verdict> twoOfThree{echoVerdict(true), echoVerdict(false), echoVerdict(true)};
    const MicEchoPass::Outcome outcome =
        runSync(MicEchoPass::run(lines.owner, lines.others, true, answering(twoOfThree, &asked)));
    EXPECT_EQ(asked, (QList<double>{0, 240, 480}));
    EXPECT_TRUE(outcome.micChanged);
    // The middle window keeps its copies; the owner's own lines stay everywhere.
    QList<TranscriptSegment> expected = ownerOnly.owner;
    for (const TranscriptSegment &line : lines.owner)
        if (line.start > 240 && line.start < 480 && line.text != u"мой собственный комментарий"_s)
            expected.append(line);
    std::stable_sort(expected.begin(), expected.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
    EXPECT_TRUE(sameLines(outcome.segments, expected)) << outcome.segments.size();
    EXPECT_EQ(outcome.report,
              u"Эхо собеседников в микрофоне (запись без наушников): окна 0–4 мин (100%), 8–11 мин (100%) из 3, сдвиг +0.1 с"
              u" — убрано слов «Я» 160: сегментов целиком 80, обрезано 0. По звуку: 0–4 мин: копия +0.10 с, -18.0 дБ,"
              u" владелец один 26% (12 голосов из 40 окон) — наше эхо; "_s
                  + copyText + u"не наше эхо (петля или голос владельца); 8–11 мин: копия +0.10 с, -18.0 дБ, владелец"
                               u" один 26% (12 голосов из 40 окон) — наше эхо — чищены только подтверждённые окна."_s);
}

TEST(MicEchoPass, AllConfirmedAppliesTheFirstPass)
{
    const Lines lines = meeting({1});
    const MicEchoPass::Outcome outcome =
        runSync(MicEchoPass::run(lines.owner, lines.others, true, answering(QList{echoVerdict(true)})));
    EXPECT_TRUE(sameLines(outcome.segments, meeting({}).owner));
    EXPECT_TRUE(outcome.micChanged);
    EXPECT_EQ(outcome.report, u"Эхо собеседников в микрофоне (запись без наушников): окна 4–8 мин (100%) из 3, сдвиг +0.1 с"
                              u" — убрано слов «Я» 80: сегментов целиком 40, обрезано 0. По звуку: "_s
                                  + copyText + u"наше эхо."_s);

    // A verdict without an estimate that is confirmed (the whole recording was) still cleans,
    // while its description says no copy was seen.
    const MicEchoPass::Outcome whole =
        runSync(MicEchoPass::run(lines.owner, lines.others, true, answering(QList{NearEcho::Verdict{std::nullopt, true}})));
    EXPECT_TRUE(sameLines(whole.segments, meeting({}).owner));
    EXPECT_TRUE(whole.report->endsWith(u" По звуку: 4–8 мин: копии собеседника не видно — не подтверждено."_s))
        << whole.report->toStdString();
}

TEST(MicEchoPass, UnconfirmedOrUnreadableAudioLeavesTheOwnerAlone)
{
    const Lines lines = meeting({1});
    const QString counted = u"Эхо собеседников в микрофоне (запись без наушников): окна 4–8 мин (100%) из 3, сдвиг +0.1 с"
                            u" — по тексту было бы убрано слов «Я» 80: сегментов целиком 40, обрезано 0."_s;
    struct Case {
        const char *name;
        std::optional<QList<NearEcho::Verdict>> answer;
        QString report;
    };
    const Case cases[] = {
        {"not confirmed", QList{echoVerdict(false)},
         counted + u" По звуку: "_s + copyText + u"не наше эхо (петля или голос владельца). Микрофон НЕ тронут."_s},
        {"cannot judge", std::nullopt, counted + u" По звуку: дорожки не прочесть. Микрофон НЕ тронут."_s},
        {"wrong number of verdicts", QList{echoVerdict(true), echoVerdict(true)},
         counted + u" По звуку: дорожки не прочесть. Микрофон НЕ тронут."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MicEchoPass::Outcome outcome = runSync(MicEchoPass::run(lines.owner, lines.others, true, answering(c.answer)));
        EXPECT_TRUE(sameLines(outcome.segments, lines.owner));
        EXPECT_FALSE(outcome.micChanged);
        EXPECT_EQ(outcome.report, c.report);
    }
}

TEST(MicEchoPass, ConfirmedButNothingRemovedIsNoChange)
{
    // Every copy hides one repeated long word among words of the owner's own: the windows trigger,
    // but no run of two repeated words exists to remove.
    Lines lines = meeting({});
    for (int i = 0; i < 40; ++i) {
        const double start = 250 + i * 5;
        const QString word = lines.others[40 + i].text.section(u' ', 0, 0);
        lines.owner.append({start + 0.1, start + 2.1, u"да "_s + word + u" нет ну вот"_s});
    }
    std::sort(lines.owner.begin(), lines.owner.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
    const MicEchoPass::Outcome outcome =
        runSync(MicEchoPass::run(lines.owner, lines.others, true, answering(QList{echoVerdict(true)})));
    EXPECT_TRUE(sameLines(outcome.segments, lines.owner));
    EXPECT_FALSE(outcome.micChanged);
    EXPECT_TRUE(outcome.report->contains(u"окна 4–8 мин (50%) из 3"_s)) << outcome.report->toStdString();
}

TEST(MicEchoPass, ReportNumbers)
{
    EchoDedup::GatedResult result;
    result.lag = -0.04;
    result.windows = {{240, 480, 43, 11, true}};
    EXPECT_EQ(MicEchoPass::report(result, true),
              u"Эхо собеседников в микрофоне (запись без наушников): окна 4–8 мин (26%) из 1, сдвиг -0.0 с — убрано слов «Я» 0:"
              u" сегментов целиком 0, обрезано 0."_s);
    EXPECT_EQ(MicEchoPass::windowReport(result.windows[0], NearEcho::Verdict{}),
              u"4–8 мин: копии собеседника не видно — не подтверждено"_s);
}
