#include "audio/AudioFileReader.h"
#include "diarization/NemotronLogMel.h"
#include "diarization/NemotronNetwork.h"
#include "diarization/NemotronSpeakerCache.h"
#include "diarization/NemotronStreamingDiarizer.h"
#include "speakermodels/SpeakerModelError.h"

#include "NemotronReference.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>

using namespace sayloom;
using namespace sayloom::testing;

// The fixtures: the network with random weights and small sizes (width 32, 2 layers, 4 slots,
// chunks of 16 encoder frames with 4 look-ahead frames, FIFO 24, cache 32: a minute of audio runs
// 47 chunks and 36 cache compressions) and the outputs of the PyTorch network in double precision.
//
// Tolerances: our graphs run in single precision against references computed in double. Log-mel
// values (of order 10) come from a double FFT of single-precision samples: measured 5e-5, bound
// 1e-3. Projections (values of order 10) sum 1024 single-precision products: measured 1.5e-5,
// bound 1e-4. Encoder outputs (layer-normalised, of order 1) and slot probabilities: measured
// 6e-7 per chunk and 8e-7 over the whole stream, bound 1e-4 (1e-3 for the stream, whose cache
// choices could turn on a score within 1e-5 of another); a wrong rotation, tap order or norm gives
// errors of 1e-1. The Q8_0 model quantises weights and activations to 8 bits (relative steps of
// 1/127): measured 3.5e-2, bound 5e-2.
namespace {

constexpr double melTolerance = 1e-3;
constexpr double networkTolerance = 1e-4;
constexpr double quantisedTolerance = 5e-2;
// A compression's selection is compared only where no other score lies within this of the
// boundary score: single-precision scores differ from the reference's by about 1e-6.
constexpr double selectionMargin = 1e-4;

QString modelFolder(bool quantised)
{
    return nemotronFixture(quantised ? QStringLiteral("model-q8") : QStringLiteral("model-f32"));
}

std::vector<float> sigmoid(std::vector<float> logits)
{
    for (float &x : logits)
        x = 1.0f / (1.0f + std::exp(-x));
    return logits;
}

std::vector<float> dialog()
{
    return AudioFileReader::readMonoSamples(nemotronFixture(QStringLiteral("dialog.wav")));
}

} // namespace

TEST(NemotronNetwork, LogMelMatchesReferenceWhateverThePieces)
{
    const NemotronReference reference;
    NemotronNetwork network(modelFolder(false), 1);
    const NemotronNetwork::Sizes &s = network.sizes();
    NemotronLogMel::Shape shape{s.fftLength, s.hopLength, s.melBins, s.preemphasis, s.logGuard};
    const std::vector<float> samples = dialog();
    const std::vector<float> expected = reference.values("logmel");
    for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(160), std::size_t(4000), samples.size()}) {
        NemotronLogMel logMel(shape, network.window(), network.melFilters());
        std::vector<float> frames;
        for (std::size_t at = 0; at < samples.size(); at += piece) {
            logMel.append(samples.data() + at, std::min(piece, samples.size() - at));
            const std::vector<float> ready = logMel.takeFrames(false);
            frames.insert(frames.end(), ready.begin(), ready.end());
            if (frames.size() >= expected.size() && piece < samples.size())
                break;
        }
        const std::vector<float> rest = logMel.takeFrames(true);
        frames.insert(frames.end(), rest.begin(), rest.end());
        if (piece == samples.size()) {
            EXPECT_EQ(logMel.framesTaken(), reference.count("frames"));
        }
        frames.resize(expected.size());
        EXPECT_LT(maxDifference(frames, expected), melTolerance) << "pieces of " << piece;
    }
}

TEST(NemotronNetwork, ProjectionEncoderLayerAndHeadMatchReference)
{
    const NemotronReference reference;
    NemotronNetwork network(modelFolder(false), 2);
    const NemotronNetwork::Sizes &s = network.sizes();
    EXPECT_EQ(s.hidden, 32);
    EXPECT_EQ(s.speakers, 4);
    EXPECT_EQ(s.chunkLength, 16);

    const std::vector<float> mel = reference.values("logmel");
    const int rows = static_cast<int>(mel.size() / (s.melBins * s.subsampling));  // whole groups of the stored frames
    ASSERT_GE(rows, 30);
    const std::vector<float> projected = network.project(mel.data(), rows);
    std::vector<float> expected = reference.values("projection");
    expected.resize(projected.size());
    EXPECT_LT(maxDifference(projected, expected), networkTolerance);

    const std::vector<float> input = reference.values("encoder1.input");
    const int inputRows = reference.rows("encoder1.input");
    EXPECT_LT(maxDifference(network.encode(input, inputRows, 1), reference.values("encoder1.output")), networkTolerance);
    EXPECT_LT(maxDifference(sigmoid(network.logits(input, inputRows)), reference.values("chunk.0.probs")),
              networkTolerance);
}

// Every chunk of the streaming pass, given the reference's encoder input (its cache, FIFO, chunk
// and look-ahead), gives the reference's probabilities; the F32 model closely, the Q8_0 one within
// the quantisation's bound.
TEST(NemotronNetwork, EveryStreamingChunkMatchesReferenceGivenItsState)
{
    const NemotronReference reference;
    for (bool quantised : {false, true}) {
        NemotronNetwork network(modelFolder(quantised), 2);
        double worst = 0;
        const int chunks = reference.count("chunks");
        ASSERT_GE(chunks, 40);
        for (int k = 0; k < chunks; ++k) {
            const std::string prefix = "chunk." + std::to_string(k);
            const std::vector<float> inputs = reference.values(prefix + ".inputs");
            const std::vector<float> probs = sigmoid(network.logits(inputs, reference.rows(prefix + ".inputs")));
            worst = std::max(worst, maxDifference(probs, reference.values(prefix + ".probs")));
        }
        EXPECT_LT(worst, quantised ? quantisedTolerance : networkTolerance) << (quantised ? "Q8_0" : "F32");
        if (quantised) {
            EXPECT_GT(worst, 0.0);  // the quantised model really is another model
        }
    }
}

TEST(NemotronNetwork, CacheCompressionSelectsTheReferenceFrames)
{
    const NemotronReference reference;
    NemotronNetwork network(modelFolder(false), 1);
    NemotronSpeakerCache cache(network.sizes());
    const int compressions = reference.count("compressions");
    ASSERT_GE(compressions, 10);
    int compared = 0;
    for (int j = 0; j < compressions; ++j) {
        const std::string prefix = "compress." + std::to_string(j);
        if (reference.number(prefix + ".margin") < selectionMargin)
            continue;
        const std::vector<float> probs = reference.values(prefix + ".probs");
        const std::vector<int> chosen = cache.select(probs, reference.rows(prefix + ".probs"));
        const std::vector<float> expected = reference.values(prefix + ".frames");
        ASSERT_EQ(chosen.size(), expected.size()) << prefix;
        for (std::size_t i = 0; i < chosen.size(); ++i)
            EXPECT_EQ(chosen[i], static_cast<int>(expected[i])) << prefix << " place " << i;
        ++compared;
    }
    EXPECT_GE(compared, compressions / 2);
}

// The whole streaming pass on our own state, fed in uneven pieces, against the reference's stream.
TEST(NemotronNetwork, StreamingPassFollowsTheReference)
{
    const NemotronReference reference;
    auto network = std::make_shared<NemotronNetwork>(modelFolder(false), 2);
    NemotronStreamingDiarizer diarizer(network);
    const std::vector<float> samples = dialog();
    std::vector<float> probabilities;
    int frames = 0;
    auto take = [&](const std::vector<NemotronStreamingDiarizer::ChunkResult> &results) {
        for (const auto &result : results) {
            probabilities.insert(probabilities.end(), result.probabilities.begin(), result.probabilities.end());
            frames += result.frameCount;
        }
    };
    for (int round = 0; round < 2; ++round) {  // a reset starts the same stream again
        diarizer.reset();
        probabilities.clear();
        frames = 0;
        std::size_t at = 0;
        for (std::size_t piece = 1000; at < samples.size(); piece = piece * 3 % 70001 + 1) {
            const std::size_t n = std::min(piece, samples.size() - at);
            diarizer.appendSamples(samples.data() + at, n);
            at += n;
            take(diarizer.processReadyChunks());
        }
        take(diarizer.finish());
        EXPECT_EQ(frames, reference.count("frames"));
        const std::vector<float> expected = reference.values("stream.probs");
        ASSERT_EQ(probabilities.size(), expected.size());
        EXPECT_LT(maxDifference(probabilities, expected), 1e-3) << "round " << round;
    }
}

TEST(NemotronNetwork, ShortAndEmptyStreams)
{
    auto network = std::make_shared<NemotronNetwork>(modelFolder(false), 1);
    NemotronStreamingDiarizer diarizer(network);
    EXPECT_TRUE(diarizer.finish().empty());
    diarizer.reset();
    const std::vector<float> tiny(159, 0.1f);  // less than one frame
    diarizer.appendSamples(tiny.data(), tiny.size());
    EXPECT_TRUE(diarizer.processReadyChunks().empty());
    EXPECT_TRUE(diarizer.finish().empty());
    diarizer.reset();
    const std::vector<float> second(16000 + 80, 0.1f);  // 100 frames: 13 encoder frames, one chunk
    diarizer.appendSamples(second.data(), second.size());
    const auto results = diarizer.finish();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].frameCount, 100);
    EXPECT_EQ(results[0].probabilities.size(), 400u);
}

TEST(NemotronNetwork, DamagedFoldersAreRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    for (const QString &name : {QStringLiteral("ggml-model.bin"), QStringLiteral("pre_encode_proj_t.bin"),
                                QStringLiteral("learnable_sil_emb.bin")})
        ASSERT_TRUE(QFile::copy(modelFolder(false) + u'/' + name, folder + u'/' + name));
    EXPECT_NO_THROW(NemotronNetwork(folder, 1));

    QFile silence(folder + QStringLiteral("/learnable_sil_emb.bin"));
    ASSERT_TRUE(silence.resize(silence.size() - 4));
    try {
        NemotronNetwork network(folder, 1);
        ADD_FAILURE() << "a short silence embedding was accepted";
    } catch (const SpeakerModelError &error) {
        EXPECT_EQ(error.kind(), SpeakerModelError::Kind::wrongTensorShape);
    }
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/pre_encode_proj_t.bin")));
    try {
        NemotronNetwork network(folder, 1);
        ADD_FAILURE() << "a missing projection was accepted";
    } catch (const SpeakerModelError &error) {
        EXPECT_NE(error.kind(), SpeakerModelError::Kind::computeFailed);
    }
    // another network's file
    ASSERT_TRUE(QFile::copy(QStringLiteral(SAYLOOM_TEST_DATA_DIR "/speakermodels/segmentation.gguf"),
                            folder + QStringLiteral("/other.bin")));
    QFile::remove(folder + QStringLiteral("/ggml-model.bin"));
    QFile::rename(folder + QStringLiteral("/other.bin"), folder + QStringLiteral("/ggml-model.bin"));
    try {
        NemotronNetwork network(folder, 1);
        ADD_FAILURE() << "another network was accepted";
    } catch (const SpeakerModelError &error) {
        EXPECT_EQ(error.kind(), SpeakerModelError::Kind::wrongModelKind);
    }
}
