#include "speech/ParakeetTranscriptionService.h"
#include "speech/TranscriptionError.h"

#include "WavWriter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

// The model downloads are not part of this build yet, so the fetch seam is served by a copy of
// the generated test model; everything else (install checks, loading, recognition) is real.
class CopyingModelFiles : public SpeechModelFiles {
public:
    explicit CopyingModelFiles(ModelFetchGate &gate) : m_gate(gate) {}

    QCoro::Task<> fetchParakeet(ParakeetModel model, FractionProgressHandler progress) override
    {
        fetched.append(model);
        fetchedUnderGate.append(m_gate.isBusy());
        if (progress)
            progress(0.5);
        install(model);
        if (progress)
            progress(1.0);
        co_return;
    }

    void install(ParakeetModel model) const
    {
        const QString file = parakeetModelFile(model);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile::remove(file);
        QFile::copy(testModelPath(QStringLiteral("tiny-parakeet.bin")), file);
    }

    QList<ParakeetModel> fetched;
    QList<bool> fetchedUnderGate;

private:
    ModelFetchGate &m_gate;
};

struct Recorder {
    QList<QString> events;
    TranscriptionProgressHandler handler()
    {
        return [this](const TranscriptionUpdate &update) {
            if (update.isLoadingModel())
                events.append(QStringLiteral("loading"));
            else if (update.isConverting())
                events.append(QStringLiteral("converting"));
            else
                events.append(QString::number(*update.progressFraction()));
        };
    }
};

std::vector<float> noise(size_t count, float amplitude)
{
    std::vector<float> samples(count);
    quint32 state = 12345;
    for (float &s : samples) {
        state = state * 1664525u + 1013904223u;
        s = amplitude * (static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f);
    }
    return samples;
}

class ParakeetEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        models = std::make_shared<CopyingModelFiles>(gate);
        models->setModelsFolder(folder.filePath(QStringLiteral("models")));
    }

    ParakeetTranscriptionService::Configuration configuration()
    {
        ParakeetTranscriptionService::Configuration c;
        c.selectedModel = [this] { return selected; };
        c.language = [] { return QStringLiteral("ru"); };
        c.models = models;
        c.logLine = [this](const QString &line) { logLines.append(line); };
        c.threadCount = 2;
        c.gate = &gate;
        return c;
    }

    QTemporaryDir folder;
    ModelFetchGate gate;
    std::shared_ptr<CopyingModelFiles> models;
    ParakeetModel selected = ParakeetModel::ultra;
    QStringList logLines;
};

} // namespace

TEST(ParakeetModelChoice, AMissingUltraGivesWayToAnInstalledV3Only)
{
    struct Case {
        ParakeetModel selected;
        bool ultraInstalled;
        bool v3Installed;
        ParakeetModel effective;
    };
    const std::vector<Case> cases{
        {ParakeetModel::ultra, true, true, ParakeetModel::ultra},
        {ParakeetModel::ultra, false, true, ParakeetModel::v3},
        {ParakeetModel::ultra, false, false, ParakeetModel::ultra},
        {ParakeetModel::v3, true, false, ParakeetModel::v3},
        {ParakeetModel::v3, false, false, ParakeetModel::v3},
    };
    for (const Case &c : cases) {
        auto installed = [&c](ParakeetModel m) { return m == ParakeetModel::ultra ? c.ultraInstalled : c.v3Installed; };
        EXPECT_EQ(ParakeetTranscriptionService::effectiveModel(c.selected, installed), c.effective);
    }
    EXPECT_EQ(ParakeetTranscriptionService::modelLogLine(ParakeetModel::v3, ParakeetModel::ultra),
              QStringLiteral("[model] расшифровка: Parakeet v3 (ждём Parakeet Ultra — ещё не скачана)"));
    EXPECT_EQ(ParakeetTranscriptionService::modelLogLine(ParakeetModel::ultra, ParakeetModel::ultra),
              QStringLiteral("[model] расшифровка: Parakeet Ultra"));
}

TEST(ParakeetModelChoice, LanguageHints)
{
    EXPECT_EQ(ParakeetTranscriptionService::languageHint(QStringLiteral("auto")), std::nullopt);
    EXPECT_EQ(ParakeetTranscriptionService::languageHint(QStringLiteral("xx")), std::nullopt);
    EXPECT_EQ(ParakeetTranscriptionService::languageHint(QStringLiteral("ru")), std::optional<QString>(QStringLiteral("ru")));
}

TEST_F(ParakeetEngine, AnInstalledV3StandsInForAMissingUltraWithoutFetchButUnderTheGate)
{
    models->install(ParakeetModel::v3);
    ParakeetTranscriptionService service(configuration());
    // Held elsewhere (say, by a deletion of the model folder): the fallback load waits its turn.
    QFuture<void> held = gate.acquire();
    Recorder first;
    auto preparing = service.prepare(first.handler());
    ASSERT_TRUE(waitUntil([&] { return gate.waitingCount() == 1; }));
    EXPECT_EQ(first.events, QList<QString>{QStringLiteral("loading")});
    gate.release();
    runSync(std::move(preparing));
    EXPECT_EQ(first.events, (QList<QString>{QStringLiteral("loading"), QStringLiteral("0"), QStringLiteral("1")}));
    EXPECT_TRUE(models->fetched.isEmpty());
    EXPECT_EQ(runSync(service.loadedModel()), std::optional(ParakeetModel::v3));
    EXPECT_EQ(logLines, QStringList{QStringLiteral("[model] расшифровка: Parakeet v3 (ждём Parakeet Ultra — ещё не скачана)")});

    // Loaded: a second call reports nothing and does not ask for the gate.
    QFuture<void> heldAgain = gate.acquire();
    Recorder second;
    runSync(service.prepare(second.handler()));
    EXPECT_TRUE(second.events.isEmpty());
    gate.release();

    // Ultra arrives: the next call loads it and the log line has no parenthesis.
    models->install(ParakeetModel::ultra);
    runSync(service.prepare());
    EXPECT_EQ(runSync(service.loadedModel()), std::optional(ParakeetModel::ultra));
    EXPECT_EQ(logLines.last(), QStringLiteral("[model] расшифровка: Parakeet Ultra"));
}

TEST_F(ParakeetEngine, AMissingModelIsFetchedUnderTheGateThenLoaded)
{
    struct Case {
        ParakeetModel selected;
        bool ultraInstalled;
        ParakeetModel fetched;
    };
    for (const Case &c : {Case{ParakeetModel::ultra, false, ParakeetModel::ultra},
                          Case{ParakeetModel::v3, true, ParakeetModel::v3}}) {
        QDir(models->modelsFolder()).removeRecursively();
        models->fetched.clear();
        models->fetchedUnderGate.clear();
        if (c.ultraInstalled)
            models->install(ParakeetModel::ultra);
        selected = c.selected;
        ParakeetTranscriptionService service(configuration());
        Recorder recorder;
        runSync(service.prepare(recorder.handler()));
        EXPECT_EQ(models->fetched, QList<ParakeetModel>{c.fetched});
        EXPECT_EQ(models->fetchedUnderGate, QList<bool>{true});
        EXPECT_EQ(recorder.events, (QList<QString>{QStringLiteral("loading"), QStringLiteral("0.5"), QStringLiteral("1"),
                                                   QStringLiteral("0"), QStringLiteral("1")}));
        EXPECT_EQ(runSync(service.loadedModel()), std::optional(c.fetched));
        EXPECT_FALSE(gate.isBusy());
    }
}

TEST_F(ParakeetEngine, AModelThatCannotBeHadIsAnErrorAndTheGateIsGivenBack)
{
    auto plain = std::make_shared<SpeechModelFiles>();
    plain->setModelsFolder(folder.filePath(QStringLiteral("empty")));
    auto c = configuration();
    c.models = plain;
    ParakeetTranscriptionService service(c);
    try {
        runSync(service.prepare());
        FAIL() << "prepared without a model";
    } catch (const TranscriptionError &error) {
        EXPECT_EQ(error.kind(), TranscriptionError::Kind::modelUnavailable);
        EXPECT_TRUE(error.message().contains(QStringLiteral("Parakeet Ultra")));
    }
    EXPECT_FALSE(gate.isBusy());
    EXPECT_EQ(runSync(service.loadedModel()), std::nullopt);

    // A damaged model file that looks installed is refused by name.
    const QString file = plain->parakeetModelFile(ParakeetModel::ultra);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile source(testModelPath(QStringLiteral("tiny-parakeet.bin")));
    QFile damaged(file);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly) && damaged.open(QIODevice::WriteOnly));
    damaged.write(source.read(source.size() / 2));
    damaged.close();
    try {
        runSync(service.prepare());
        FAIL() << "a truncated model was loaded";
    } catch (const TranscriptionError &error) {
        EXPECT_EQ(error.kind(), TranscriptionError::Kind::modelDamaged);
        EXPECT_TRUE(error.message().contains(file));
    }
}

TEST_F(ParakeetEngine, ShortClipsAreLengthenedAndSilentOnesNeverRecognised)
{
    models->install(ParakeetModel::ultra);
    ParakeetTranscriptionService service(configuration());
    runSync(service.prepare());
    struct Case {
        size_t length;
        qsizetype recognised;
    };
    for (const Case c : {Case{3000, 4960}, Case{4959, 4960}, Case{4960, 4960}, Case{6000, 6000}}) {
        const auto segments = runSync(service.recognize(noise(c.length, 0.5f), 2.0));
        EXPECT_EQ(service.lastClipLength(), c.recognised) << c.length;
        for (const TranscriptSegment &segment : segments)
            EXPECT_LE(segment.end, 2.0 + static_cast<double>(c.length) / 16000.0);
    }
    const int recognised = service.recognizedClipCount();
    EXPECT_TRUE(runSync(service.recognize(noise(3000, 0.0099f), 0.0)).isEmpty());
    EXPECT_EQ(service.recognizedClipCount(), recognised);
}

TEST_F(ParakeetEngine, AFileWithoutSpeechStillReportsEveryStep)
{
    models->install(ParakeetModel::ultra);
    ParakeetTranscriptionService service(configuration());
    const QString file = folder.filePath(QStringLiteral("silence.wav"));
    ASSERT_TRUE(writeMonoWav(file, std::vector<float>(48000, 0.0f)));
    Recorder recorder;
    const auto segments = runSync(service.transcribe(file, std::nullopt, recorder.handler()));
    EXPECT_TRUE(segments.isEmpty());
    EXPECT_EQ(recorder.events, (QList<QString>{QStringLiteral("loading"), QStringLiteral("0"), QStringLiteral("1"),
                                               QStringLiteral("converting"), QStringLiteral("0.5"), QStringLiteral("1")}));
    EXPECT_EQ(service.recognizedClipCount(), 0);

    // Turns of the same file: one empty list each, progress per turn.
    QList<double> fractions;
    FractionProgressHandler progress = [&fractions](double f) { fractions.append(f); };
    const auto turns = runSync(service.transcribeTurns(file, {{0.0, 1.0}, {1.0, 2.0}}, std::nullopt, 0.1, progress));
    EXPECT_EQ(turns.size(), 2);
    EXPECT_EQ(fractions, (QList<double>{0.0, 0.5, 1.0}));
}

TEST(ParakeetSegments, SegmentsStayInsideTheClipAndPassTheGuards)
{
    using Token = TokenSegmenter::Token;
    // A 3000-sample clip (0.1875 s) lengthened to 4960: the recogniser's tokens may reach 0.31 s.
    const QList<Token> tokens{{QStringLiteral("▁да"), 1, 0.0, 0.12, 0.9f}, {QStringLiteral("▁да"), 2, 0.12, 0.31, 0.9f}};
    const auto segments = ParakeetTranscriptionService::segmentsFromResult(tokens, QStringLiteral("да да"), 0.31, 0.1875, 2.0);
    ASSERT_EQ(segments.size(), 1);
    EXPECT_DOUBLE_EQ(segments[0].start, 2.0);
    EXPECT_DOUBLE_EQ(segments[0].end, 2.1875);

    // Without token timings the whole text spans the shorter of the two durations.
    const auto whole = ParakeetTranscriptionService::segmentsFromResult({}, QStringLiteral("Добрый день"), 0.31, 0.1875, 1.0);
    ASSERT_EQ(whole.size(), 1);
    EXPECT_DOUBLE_EQ(whole[0].end, 1.1875);

    // Cleaned and guarded, segment by segment.
    const QList<Token> guarded{{QStringLiteral("▁Спасибо"), 1, 0.0, 0.5, 1}, {QStringLiteral("."), 2, 0.5, 0.5, 1},
                               {QStringLiteral("▁Ну"), 3, 0.6, 0.8, 1}, {QStringLiteral("▁<unk>"), 4, 0.8, 0.9, 1},
                               {QStringLiteral("▁да"), 5, 0.9, 1.0, 1}};
    const auto kept = ParakeetTranscriptionService::segmentsFromResult(guarded, QString(), 2.0, 2.0, 0.0);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].text, QStringLiteral("Ну — да"));
}
