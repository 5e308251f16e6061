#include "audio/AudioFileReader.h"
#include "speech/TranscriptionService.h"
#include "speech/TranscriptionError.h"

#include "WavWriter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

struct Recorder {
    QList<QString> kinds;
    QList<double> fractions;
    TranscriptionProgressHandler handler()
    {
        return [this](const TranscriptionUpdate &update) {
            if (update.isLoadingModel())
                kinds.append(QStringLiteral("loading"));
            else if (update.isConverting())
                kinds.append(QStringLiteral("converting"));
            else {
                kinds.append(QStringLiteral("progress"));
                fractions.append(*update.progressFraction());
            }
        };
    }
};

// Every test runs on the tiny random-weight Whisper model the setup generates: it exercises the
// real library end to end, but its "words" carry no meaning.
class WhisperEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        model = QStringLiteral("tiny");
        ASSERT_TRUE(QFile::copy(testModelPath(QStringLiteral("tiny-whisper.bin")), folder.filePath(QStringLiteral("tiny.bin"))));
        ASSERT_TRUE(QFile::copy(testModelPath(QStringLiteral("tiny-whisper.bin")), folder.filePath(QStringLiteral("other.bin"))));
    }

    TranscriptionService::Configuration configuration()
    {
        TranscriptionService::Configuration c;
        c.wantedModel = [this] { return model; };
        c.language = [] { return QStringLiteral("ru"); };
        c.modelFile = [this](const QString &identifier) { return folder.filePath(identifier + QStringLiteral(".bin")); };
        c.threadCount = 2;
        c.gate = &gate;
        // The random-weight model decodes noise until every limit of a window is reached, and then
        // again at each fallback temperature; one pass with the first timestamp limited keeps these
        // tests quick. The decoding table itself is checked on its own below.
        c.decoding = [](const QString &language) {
            TranscriptionService::DecodingOptions options = TranscriptionService::decodingOptions(language);
            options.temperatureIncrementOnFallback = 0.0f;
            options.maxInitialTimestamp = 1.0f;
            return options;
        };
        return c;
    }

    QString writeFile(const QString &name, const std::vector<float> &samples)
    {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(writeMonoWav(path, samples));
        return path;
    }

    QTemporaryDir folder;
    QString model;
    ModelFetchGate gate;
};

std::vector<float> tone(size_t count, float amplitude)
{
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = amplitude * static_cast<float>(std::sin(0.07 * static_cast<double>(i)) * std::sin(0.0013 * static_cast<double>(i)));
    return samples;
}

} // namespace

TEST_F(WhisperEngine, PreparesOnceAndReloadsWhenTheWantedModelChanges)
{
    TranscriptionService service(configuration());
    Recorder first;
    runSync(service.prepare(first.handler()));
    EXPECT_EQ(first.kinds, QList<QString>{QStringLiteral("loading")});
    EXPECT_EQ(runSync(service.loadedModel()), std::optional<QString>(QStringLiteral("tiny")));

    // The same model again: nothing reported, and the gate is not asked for (it is held here).
    QFuture<void> held = gate.acquire();
    Recorder second;
    runSync(service.prepare(second.handler()));
    EXPECT_TRUE(second.kinds.isEmpty());

    // Another model: reported, and loaded only once the gate is given back.
    model = QStringLiteral("other");
    Recorder third;
    auto reload = service.prepare(third.handler());
    ASSERT_TRUE(waitUntil([&] { return gate.waitingCount() == 1; }));
    EXPECT_EQ(third.kinds, QList<QString>{QStringLiteral("loading")});
    gate.release();
    runSync(std::move(reload));
    EXPECT_EQ(runSync(service.loadedModel()), std::optional<QString>(QStringLiteral("other")));
    EXPECT_FALSE(gate.isBusy());
}

TEST_F(WhisperEngine, ModelFilesThatCannotServeAreErrorsNamingTheFile)
{
    QFile truncated(folder.filePath(QStringLiteral("truncated.bin")));
    QFile source(testModelPath(QStringLiteral("tiny-whisper.bin")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly) && truncated.open(QIODevice::WriteOnly));
    truncated.write(source.read(source.size() / 2));
    truncated.close();
    ASSERT_TRUE(QFile::copy(testModelPath(QStringLiteral("tiny-parakeet.bin")), folder.filePath(QStringLiteral("parakeet.bin"))));
    QFile text(folder.filePath(QStringLiteral("text.bin")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a model at all, just some words that are long enough to be read as a header");
    text.close();

    struct Case {
        QString identifier;
        TranscriptionError::Kind kind;
    };
    for (const Case &c : {Case{QStringLiteral("missing"), TranscriptionError::Kind::modelMissing},
                          Case{QStringLiteral("truncated"), TranscriptionError::Kind::modelDamaged},
                          Case{QStringLiteral("parakeet"), TranscriptionError::Kind::modelWrongFormat},
                          Case{QStringLiteral("text"), TranscriptionError::Kind::modelWrongFormat}}) {
        model = c.identifier;
        TranscriptionService service(configuration());
        try {
            runSync(service.prepare());
            ADD_FAILURE() << "loaded " << c.identifier.toStdString();
        } catch (const TranscriptionError &error) {
            EXPECT_EQ(error.kind(), c.kind) << c.identifier.toStdString();
            EXPECT_TRUE(error.message().contains(folder.filePath(c.identifier + QStringLiteral(".bin"))))
                << error.message().toStdString();
        }
        EXPECT_EQ(runSync(service.loadedModel()), std::nullopt);
        EXPECT_FALSE(gate.isBusy());
    }
}

TEST_F(WhisperEngine, AFailedLoadKeepsTheModelLoadedBefore)
{
    TranscriptionService service(configuration());
    runSync(service.prepare());
    model = QStringLiteral("missing");
    EXPECT_THROW(runSync(service.prepare()), TranscriptionError);
    EXPECT_EQ(runSync(service.loadedModel()), std::optional<QString>(QStringLiteral("tiny")));
}

TEST_F(WhisperEngine, TranscribingAFileReportsLoadingConvertingThenWindows)
{
    TranscriptionService service(configuration());
    Recorder recorder;
    const auto segments = runSync(service.transcribe(testModelPath(QStringLiteral("jfk.wav")), std::nullopt, recorder.handler()));
    Q_UNUSED(segments);
    ASSERT_GE(recorder.kinds.size(), 3);
    EXPECT_EQ(recorder.kinds[0], QStringLiteral("loading"));
    EXPECT_EQ(recorder.kinds[1], QStringLiteral("converting"));
    for (qsizetype i = 2; i < recorder.kinds.size(); ++i)
        EXPECT_EQ(recorder.kinds[i], QStringLiteral("progress"));
    for (qsizetype i = 1; i < recorder.fractions.size(); ++i)
        EXPECT_GE(recorder.fractions[i], recorder.fractions[i - 1]);
    EXPECT_EQ(service.decodedClipCount(), 1);

    // A second file: no model report, straight to converting.
    Recorder again;
    runSync(service.transcribe(testModelPath(QStringLiteral("jfk.wav")), QStringLiteral("auto"), again.handler()));
    ASSERT_FALSE(again.kinds.isEmpty());
    EXPECT_EQ(again.kinds[0], QStringLiteral("converting"));
}

TEST_F(WhisperEngine, SilentClipsAreNeverDecoded)
{
    TranscriptionService service(configuration());
    runSync(service.prepare());
    std::vector<float> quiet(32000, 0.0099f);
    quiet[100] = -0.0099f;
    EXPECT_TRUE(runSync(service.decode(quiet)).isEmpty());
    EXPECT_TRUE(runSync(service.decode({})).isEmpty());
    EXPECT_EQ(service.decodedClipCount(), 0);
    runSync(service.decode(tone(32000, 0.3f)));
    EXPECT_EQ(service.decodedClipCount(), 1);
}

TEST_F(WhisperEngine, TurnsAreClippedReportedAndReturnedOnePerTurn)
{
    TranscriptionService service(configuration());
    // 4 s: speech-like sound in the first 2 s, then silence.
    std::vector<float> samples = tone(64000, 0.3f);
    std::fill(samples.begin() + 32000, samples.end(), 0.0f);
    const QString file = writeFile(QStringLiteral("turns.wav"), samples);

    QList<double> fractions;
    FractionProgressHandler progress = [&fractions](double f) { fractions.append(f); };
    const QList<SpeechTurn> turns{{0.0, 1.0}, {2.5, 3.5}, {5.0, 6.0}};
    const auto results = runSync(service.transcribeTurns(file, turns, std::nullopt, 0.1, progress));
    ASSERT_EQ(results.size(), 3);
    EXPECT_EQ(fractions, (QList<double>{0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0}));
    EXPECT_TRUE(results[1].isEmpty());          // silence
    EXPECT_TRUE(results[2].isEmpty());          // beyond the end of the file
    EXPECT_EQ(service.decodedClipCount(), 1);   // only the first turn reached the recogniser
    for (const TranscriptSegment &segment : results[0]) {
        EXPECT_GE(segment.start, 0.0);
        EXPECT_LE(segment.start, segment.end);
    }
}

TEST_F(WhisperEngine, NoTurnsReadNothingAndReportNothing)
{
    TranscriptionService service(configuration());
    QList<double> fractions;
    FractionProgressHandler progress = [&fractions](double f) { fractions.append(f); };
    const auto results = runSync(service.transcribeTurns(folder.filePath(QStringLiteral("no-such-file.wav")), {},
                                                         std::nullopt, 0.1, progress));
    EXPECT_TRUE(results.isEmpty());
    EXPECT_TRUE(fractions.isEmpty());
    EXPECT_EQ(runSync(service.loadedModel()), std::optional<QString>(QStringLiteral("tiny")));   // loaded silently

    // With turns, a missing file is an error, not an empty transcript.
    const QList<SpeechTurn> turns{{0.0, 1.0}};
    EXPECT_THROW(runSync(service.transcribeTurns(folder.filePath(QStringLiteral("no-such-file.wav")), turns)),
                 AudioFileError);
}

TEST_F(WhisperEngine, ACancelledTurnListThrowsAndReturnsNothing)
{
    TranscriptionService service(configuration());
    const QString file = writeFile(QStringLiteral("turns.wav"), tone(64000, 0.3f));
    CancellationSource source;
    QList<double> fractions;
    FractionProgressHandler progress = [&fractions, &source](double f) {
        fractions.append(f);
        if (fractions.size() == 2)
            source.cancel();
    };
    const QList<SpeechTurn> turns{{0.0, 1.0}, {1.0, 2.0}, {2.0, 3.0}};
    EXPECT_THROW(runSync(service.transcribeTurns(file, turns, std::nullopt, 0.0, progress, source.token())),
                 CancellationError);
    EXPECT_EQ(fractions.size(), 2);
}

TEST(WhisperDecoding, OptionsFollowTheLanguage)
{
    const auto automatic = TranscriptionService::decodingOptions(QStringLiteral("auto"));
    EXPECT_EQ(automatic.language, std::nullopt);
    EXPECT_TRUE(automatic.detectLanguage);

    const auto english = TranscriptionService::decodingOptions(QStringLiteral("en"));
    EXPECT_EQ(english.language, std::optional<QString>(QStringLiteral("en")));
    EXPECT_FALSE(english.detectLanguage);

    // "Auto" is not "auto": it is a language code like any other.
    const auto capital = TranscriptionService::decodingOptions(QStringLiteral("Auto"));
    EXPECT_EQ(capital.language, std::optional<QString>(QStringLiteral("Auto")));
    EXPECT_FALSE(capital.detectLanguage);

    EXPECT_FLOAT_EQ(english.temperature, 0.0f);
    EXPECT_FLOAT_EQ(english.temperatureIncrementOnFallback, 0.2f);
    EXPECT_EQ(english.temperatureFallbackCount, 5);
    EXPECT_FLOAT_EQ(english.compressionRatioThreshold, 2.4f);
    EXPECT_FLOAT_EQ(english.logProbThreshold, -1.0f);
    EXPECT_FLOAT_EQ(english.noSpeechThreshold, 0.6f);
    EXPECT_EQ(english.maxInitialTimestamp, std::nullopt);
}

TEST(WhisperDecoding, TheQualityGateAndTheGuardsFilterSegments)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double noSpeech;
        double compression;
        double logProbability;
        QString text;
        bool kept;
    };
    const std::vector<Case> cases{
        {0.6, 1.0, -0.5, QStringLiteral("да"), false},          // no-speech probability exactly 0.6
        {0.59, 2.4, -1.2, QStringLiteral("да"), true},           // both limits exactly: passes
        {0.1, 2.41, -0.5, QStringLiteral("да"), false},
        {0.1, 1.0, -1.21, QStringLiteral("да"), false},
        {nan, 1.0, -0.5, QStringLiteral("да"), false},
        {0.1, nan, -0.5, QStringLiteral("да"), false},
        {0.1, 1.0, nan, QStringLiteral("да"), false},
        {0.1, 1.0, -0.5, QStringLiteral(" спасибо"), false},     // a lone thanks
        {0.1, 1.0, -0.5, QStringLiteral("спасибо, Анна"), true},
        {0.1, 1.0, -0.5, QStringLiteral("mhm."), false},         // nothing left after cleaning
    };
    for (const Case &c : cases) {
        TranscriptionService::DecodedSegment segment{1.5f, 2.5f, c.text, c.logProbability, c.compression, c.noSpeech};
        const auto kept = TranscriptionService::acceptedSegments({segment});
        EXPECT_EQ(kept.size(), c.kept ? 1 : 0) << c.text.toStdString() << " " << c.noSpeech << " " << c.compression
                                               << " " << c.logProbability;
    }

    // A segment at 1.5 s within a clip that starts at sample 32000 lands at 3.5 s of the file.
    TranscriptionService::DecodedSegment segment{1.5f, 2.25f, QStringLiteral(" спасибо, Анна "), -0.3, 1.1, 0.01};
    const auto shifted = TranscriptionService::acceptedSegments({segment}, 32000.0 / 16000.0);
    ASSERT_EQ(shifted.size(), 1);
    EXPECT_DOUBLE_EQ(shifted[0].start, 3.5);
    EXPECT_DOUBLE_EQ(shifted[0].end, 4.25);
    EXPECT_EQ(shifted[0].text, QStringLiteral("спасибо, Анна"));
}

TEST(WhisperDecoding, RepetitiveTextCompressesWell)
{
    EXPECT_LT(TranscriptionService::compressionRatio(QStringLiteral("Добрый день, коллеги.")), 2.4);
    EXPECT_GT(TranscriptionService::compressionRatio(QStringLiteral("да да да да да да да да да да да да да да да да да да да да")), 2.4);
    EXPECT_EQ(TranscriptionService::compressionRatio(QString()), 0.0);
}
