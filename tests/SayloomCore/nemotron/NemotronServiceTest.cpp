#include "audio/AudioFileReader.h"
#include "diarization/BundledModels.h"
#include "diarization/DiarizationService.h"
#include "diarization/NemotronDiarizationService.h"
#include "diarization/NemotronNetwork.h"
#include "diarization/NemotronSpans.h"
#include "diarization/NemotronStreamingDiarizer.h"
#include "foundation/Error.h"

#include "NemotronReference.h"
#include "TestSupport.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

constexpr int sampleRate = 16000;

// A slot diarizer that reports a given truth (probability 0.9 while a slot's segment runs, 0.05
// elsewhere) for every 0.01 s of audio it is given. It stands in for the network at the package
// seam: the only network weights available here are random, and a random network does not hear
// who speaks, so the service's span assembly could not be checked against a known dialog with it.
class ScriptedDiarizer : public NemotronSlotDiarizer {
public:
    ScriptedDiarizer(int slots, std::vector<NemotronSpans::Segment> truth) : m_slots(slots), m_truth(std::move(truth)) {}

    int slotCount() const override { return m_slots; }
    void reset() override
    {
        m_samples = 0;
        m_emitted = 0;
    }
    void appendSamples(const float *, std::size_t count) override { m_samples += static_cast<std::int64_t>(count); }
    std::vector<ChunkResult> processReadyChunks() override { return emit(); }
    std::vector<ChunkResult> finish() override { return emit(); }

private:
    std::vector<ChunkResult> emit()
    {
        const std::int64_t frames = m_samples / 160;
        if (frames <= m_emitted)
            return {};
        ChunkResult result;
        result.frameCount = static_cast<int>(frames - m_emitted);
        result.probabilities.assign(static_cast<std::size_t>(result.frameCount) * m_slots, 0.05f);
        for (std::int64_t f = m_emitted; f < frames; ++f)
            for (const NemotronSpans::Segment &segment : m_truth)
                if (f >= std::llround(segment.start * 100) && f < std::llround(segment.end * 100))
                    result.probabilities[static_cast<std::size_t>(f - m_emitted) * m_slots + segment.slot] = 0.9f;
        m_emitted = frames;
        return {result};
    }

    int m_slots;
    std::vector<NemotronSpans::Segment> m_truth;
    std::int64_t m_samples = 0;
    std::int64_t m_emitted = 0;
};

// The online service on the random-weight speaker networks of the diarization fixtures: the
// stand-in embedding model.
class Embedder {
public:
    Embedder()
    {
        for (const QString &name : {BundledModels::segmentationFileName, BundledModels::embeddingFileName})
            QFile::copy(testDataPath(u"speakermodels/"_qs + name), m_folder.filePath(name));
        service = std::make_unique<DiarizationService>(m_folder.path());
    }

    std::unique_ptr<DiarizationService> service;

private:
    QTemporaryDir m_folder;
};

std::vector<float> espeak(const QTemporaryDir &folder, const QString &text, const QString &voice)
{
    const QString path = folder.filePath(voice + u".wav"_qs);
    QProcess process;
    process.start(u"espeak-ng"_qs, {u"-v"_qs, voice, u"-w"_qs, path, text});
    process.waitForFinished(60000);
    return AudioFileReader::readMonoSamples(path);
}

QString writeSamples(const QTemporaryDir &folder, const QString &name, const std::vector<float> &samples)
{
    const QString path = folder.filePath(name);
    writeWav(path, sampleRate, 1, static_cast<qint64>(samples.size()),
             [&](int, qint64 i) { return std::clamp(samples[static_cast<std::size_t>(i)], -1.0f, 1.0f); });
    return path;
}

NemotronDiarizationService::Loader scripted(int slots, std::vector<NemotronSpans::Segment> truth)
{
    return [slots, truth](const QString &) { return std::make_unique<ScriptedDiarizer>(slots, truth); };
}

double distance(const QList<float> &a, const QList<float> &b)
{
    if (a.size() != b.size())
        return std::numeric_limits<double>::infinity();
    double worst = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(double(a[i]) - b[i]));
    return worst;
}

} // namespace

TEST(NemotronDiarizationService, ChunksTable)
{
    using Chunks = std::vector<std::pair<double, double>>;
    EXPECT_EQ(NemotronDiarizationService::chunks(0), Chunks{});
    EXPECT_EQ(NemotronDiarizationService::chunks(-3), Chunks{});
    EXPECT_EQ(NemotronDiarizationService::chunks(std::nan("")), Chunks{});
    EXPECT_EQ(NemotronDiarizationService::chunks(600), (Chunks{{0, 600}}));
    EXPECT_EQ(NemotronDiarizationService::chunks(1500), (Chunks{{0, 600}, {600, 1200}, {1200, 1500}}));
}

// An espeak-ng dialog whose truth the scripted diarizer reports: the spans are the truth's pieces
// on the 10-second grid, named by slot, each embedded on its own window's audio, including a
// segment across the 600 s chunk boundary and the zero-padded last window.
TEST(NemotronDiarizationService, DialogSpansAreEmbeddedOnTheirWindows)
{
    QTemporaryDir folder;
    const std::vector<float> first = espeak(folder, u"Good morning, shall we look at the budget now?"_qs, u"en-us"_qs);
    const std::vector<float> second = espeak(folder, u"Yes, the numbers came in last night, they look fine."_qs, u"en-gb"_qs);
    const std::vector<NemotronSpans::Segment> truth{{2, 6, 0}, {8, 14, 1}, {595, 605, 0}, {608, 612, 1}};
    std::vector<float> samples(612 * sampleRate, 0.0f);
    for (const NemotronSpans::Segment &segment : truth) {
        const std::vector<float> &voice = segment.slot == 0 ? first : second;
        const auto from = static_cast<std::size_t>(segment.start * sampleRate);
        const auto length = std::min(voice.size(), static_cast<std::size_t>((segment.end - segment.start) * sampleRate));
        std::copy(voice.begin(), voice.begin() + static_cast<std::ptrdiff_t>(length), samples.begin() + static_cast<std::ptrdiff_t>(from));
    }
    const QString file = writeSamples(folder, u"dialog.wav"_qs, samples);
    const std::vector<float> whole = AudioFileReader::readMonoSamples(file);

    Embedder embedder;
    NemotronDiarizationService service(*embedder.service, folder.path(), scripted(2, truth));
    std::vector<DiarizationUpdate> updates;
    const NemotronOutput output =
        runSync(service.diarize(file, std::nullopt, [&](const DiarizationUpdate &u) { updates.push_back(u); }),
                std::chrono::minutes(5));

    EXPECT_EQ(output.numSpeakers, 2);
    EXPECT_FALSE(output.saturated);
    EXPECT_NEAR(output.slotSpeech.value(0), 14.0, 1e-3);
    EXPECT_NEAR(output.slotSpeech.value(1), 10.0, 1e-3);
    const std::vector<NemotronSpans::Piece> expected{{0, 2, 6, 0},      {0, 8, 10, 1},    {1, 10, 14, 1},
                                                     {59, 595, 600, 0}, {60, 600, 605, 0}, {60, 608, 610, 1},
                                                     {61, 610, 612, 1}};
    ASSERT_EQ(output.spans.size(), static_cast<qsizetype>(expected.size()));
    const auto byWindow = NemotronSpans::piecesByWindow(expected);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const DiarizedSpan &span = output.spans[static_cast<qsizetype>(i)];
        const NemotronSpans::Piece &piece = expected[i];
        EXPECT_NEAR(span.start, piece.start, 1e-3) << i;
        EXPECT_NEAR(span.end, piece.end, 1e-3) << i;
        EXPECT_EQ(span.speakerId, u"n"_qs + QString::number(piece.slot)) << i;
        // What the embedder gives for the window cut from the whole file (zero-padded at its end).
        std::vector<NemotronSpans::SlotMask> masks = NemotronSpans::masks(byWindow.at(piece.window), piece.window);
        std::erase_if(masks, [](const auto &m) { return m.activeFrames <= NemotronSpans::minMaskFrames; });
        DiarizationService::EmbedWindow window{NemotronSpans::windowAudio(whole, 0, piece.window), {}};
        std::size_t place = masks.size();
        for (std::size_t j = 0; j < masks.size(); ++j) {
            window.masks.push_back(masks[j].mask);
            if (masks[j].slot == piece.slot)
                place = j;
        }
        ASSERT_LT(place, masks.size()) << i;
        std::vector<DiarizationService::EmbedWindow> request{window};
        const auto vectors = runSync(embedder.service->extractWindowEmbeddings(request));
        ASSERT_EQ(vectors.size(), 1u);
        EXPECT_FALSE(span.embedding.isEmpty()) << i;
        EXPECT_LT(distance(span.embedding, vectors[0][place]), 1e-5) << "window " << piece.window;
    }

    ASSERT_FALSE(updates.empty());
    EXPECT_TRUE(updates.front().isLoadingModel());
    double last = 0;
    bool sawStreamingEnd = false;
    for (std::size_t i = 1; i < updates.size(); ++i) {
        ASSERT_TRUE(updates[i].fraction().has_value());
        EXPECT_GE(*updates[i].fraction(), last);
        last = *updates[i].fraction();
        sawStreamingEnd = sawStreamingEnd || std::abs(last - 0.7) < 1e-9;
    }
    EXPECT_TRUE(sawStreamingEnd);
    EXPECT_DOUBLE_EQ(last, 1.0);
}

TEST(NemotronDiarizationService, EmptyRecordingAndSaturation)
{
    QTemporaryDir folder;
    Embedder embedder;
    const QString empty = writeSamples(folder, u"empty.wav"_qs, {});
    {
        NemotronDiarizationService service(*embedder.service, folder.path(), scripted(4, {{0, 5, 0}}));
        const NemotronOutput output = runSync(service.diarize(empty, 15.0));
        EXPECT_TRUE(output.spans.isEmpty());
        EXPECT_TRUE(output.slotSpeech.isEmpty());
        EXPECT_EQ(output.numSpeakers, 4);
        EXPECT_FALSE(output.saturated);
    }
    const QString quiet = writeSamples(folder, u"quiet.wav"_qs, std::vector<float>(40 * sampleRate, 0.0f));
    NemotronDiarizationService service(*embedder.service, folder.path(), scripted(2, {{0, 16, 0}, {20, 36, 1}}));
    const NemotronOutput saturated = runSync(service.diarize(quiet, 15.0));
    EXPECT_TRUE(saturated.saturated);
    EXPECT_TRUE(saturated.spans.isEmpty());
    EXPECT_EQ(saturated.numSpeakers, 2);
    EXPECT_NEAR(saturated.slotSpeech.value(0), 16.0, 1e-3);
    EXPECT_NEAR(saturated.slotSpeech.value(1), 16.0, 1e-3);
    // Without a threshold the same run is never saturated.
    const NemotronOutput full = runSync(service.diarize(quiet));
    EXPECT_FALSE(full.saturated);
    EXPECT_EQ(full.spans.size(), 4);
}

TEST(NemotronDiarizationService, TwoCallersShareOneLoad)
{
    QTemporaryDir folder;
    Embedder embedder;
    const QString quiet = writeSamples(folder, u"quiet.wav"_qs, std::vector<float>(3 * sampleRate, 0.0f));
    std::atomic<int> loads{0};
    QSemaphore gate;
    NemotronDiarizationService service(*embedder.service, folder.path(), [&](const QString &) {
        ++loads;
        gate.acquire();
        return std::make_unique<ScriptedDiarizer>(2, std::vector<NemotronSpans::Segment>{{0, 2, 1}});
    });
    std::vector<DiarizationUpdate> first, second;
    auto a = service.diarize(quiet, std::nullopt, [&](const DiarizationUpdate &u) { first.push_back(u); });
    auto b = service.diarize(quiet, std::nullopt, [&](const DiarizationUpdate &u) { second.push_back(u); });
    {
        // Released however the wait ends, so that a failure cannot leave the loader blocked.
        const auto release = qScopeGuard([&] { gate.release(); });
        EXPECT_TRUE(waitUntil([&] { return loads.load() == 1; }));
    }
    const NemotronOutput one = runSync(std::move(a));
    const NemotronOutput two = runSync(std::move(b));
    EXPECT_EQ(loads.load(), 1);
    EXPECT_EQ(one, two);
    EXPECT_EQ(one.spans.size(), 1);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_TRUE(first.front().isLoadingModel());
    EXPECT_TRUE(second.front().isLoadingModel());
    // Loaded: later runs report no loading.
    std::vector<DiarizationUpdate> third;
    runSync(service.diarize(quiet, std::nullopt, [&](const DiarizationUpdate &u) { third.push_back(u); }));
    ASSERT_FALSE(third.empty());
    EXPECT_FALSE(third.front().isLoadingModel());
    EXPECT_EQ(loads.load(), 1);
}

TEST(NemotronDiarizationService, FailedLoadIsReportedAndRetried)
{
    QTemporaryDir folder;
    Embedder embedder;
    const QString quiet = writeSamples(folder, u"quiet.wav"_qs, std::vector<float>(3 * sampleRate, 0.0f));
    int loads = 0;
    NemotronDiarizationService service(*embedder.service, folder.path(), [&](const QString &) {
        if (++loads == 1)
            throw SimpleError(u"Файл модели повреждён."_qs);
        return std::make_unique<ScriptedDiarizer>(2, std::vector<NemotronSpans::Segment>{{0, 2, 0}});
    });
    try {
        runSync(service.diarize(quiet));
        ADD_FAILURE() << "the failed load was not reported";
    } catch (const NemotronLoadFailure &failure) {
        EXPECT_EQ(failure.message(), u"модель не загрузилась: Файл модели повреждён."_qs);
    }
    EXPECT_FALSE(service.isLoaded());
    const NemotronOutput output = runSync(service.diarize(quiet));
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(output.spans.size(), 1);
    // Missing weights: the validation's text inside the load failure.
    NemotronDiarizationService real(*embedder.service, folder.path());
    try {
        runSync(real.diarize(quiet));
        ADD_FAILURE() << "a folder without weights loaded";
    } catch (const NemotronLoadFailure &failure) {
        EXPECT_TRUE(failure.message().startsWith(u"модель не загрузилась: "_qs)) << failure.message().toStdString();
        EXPECT_TRUE(failure.message().contains(u"модель без весов"_qs)) << failure.message().toStdString();
    }
}

TEST(NemotronDiarizationService, UnreadableFileAndCancellation)
{
    QTemporaryDir folder;
    Embedder embedder;
    NemotronDiarizationService service(*embedder.service, folder.path(), scripted(2, {{0, 2, 0}}));
    EXPECT_THROW(runSync(service.diarize(folder.filePath(u"missing.wav"_qs))), AudioFileError);
    const QString quiet = writeSamples(folder, u"quiet.wav"_qs, std::vector<float>(3 * sampleRate, 0.0f));
    CancellationSource source;
    source.cancel();
    EXPECT_THROW(runSync(service.diarize(quiet, std::nullopt, {}, source.token())), CancellationError);
    // The diarizer is left loaded and reset: the next run is whole.
    EXPECT_EQ(runSync(service.diarize(quiet)).spans.size(), 1);
}

// The real network (random weights, the fixtures' small sizes) behind the service.
TEST(NemotronDiarizationService, RunsTheNetwork)
{
    Embedder embedder;
    NemotronDiarizationService service(*embedder.service, nemotronFixture(u"model-f32"_qs), [](const QString &folder) {
        return std::make_unique<NemotronStreamingDiarizer>(std::make_shared<NemotronNetwork>(folder, 2));
    });
    const NemotronOutput output = runSync(service.diarize(nemotronFixture(u"dialog.wav"_qs)), std::chrono::minutes(5));
    EXPECT_EQ(output.numSpeakers, 4);
    EXPECT_FALSE(output.spans.isEmpty());
    for (const DiarizedSpan &span : output.spans)
        EXPECT_TRUE(span.speakerId.size() == 2 && span.speakerId[0] == u'n' && span.speakerId[1] >= u'0'
                    && span.speakerId[1] <= u'3')
            << span.speakerId.toStdString();
    // The speech per slot is what the reference's probabilities give.
    const NemotronReference reference;
    const std::vector<float> probabilities = reference.values("stream.probs");
    const auto expected = NemotronSpans::slotSpeech(
        NemotronSpans::segments(probabilities, reference.count("frames"), 4, 0.3f, 0.2f));
    ASSERT_EQ(output.slotSpeech.keys(), expected.keys());
    for (int slot : expected.keys())
        EXPECT_NEAR(output.slotSpeech.value(slot), expected.value(slot), 0.01 * expected.value(slot) + 0.05) << slot;
}
