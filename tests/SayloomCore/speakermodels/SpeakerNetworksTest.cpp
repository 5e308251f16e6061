#include "speakermodels/SpeakerEmbeddingModel.h"
#include "speakermodels/SpeakerModelError.h"
#include "speakermodels/SpeakerSegmentationModel.h"

#include "SpeakerTestData.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sayloom;
using namespace sayloom::testing;

// The fixtures are random-weight networks of the two architectures (narrower than the published
// ones so that they stay small: LSTM width 32 instead of 128, ResNet base width 8 instead of 32,
// every layer count, stride and pooling as published) with the outputs PyTorch computes in double
// precision from the same weights. PyTorch's own single-precision run of the same networks differs
// from those references by about 3e-7 (both networks), and so do our single-precision ggml graphs
// (measured 2.4e-7 to 3.7e-7). The bound leaves room for other summation orders (thread counts,
// BLAS kernels) while a wrong weight, gate order or pooling gives errors of 1e-2 and more.
namespace {

constexpr double segmentationTolerance = 5e-6;        // log-probabilities (values of order 1)
constexpr double embeddingRelativeTolerance = 5e-6;   // relative to the embedding's largest value

class SpeakerNetworks : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        references = new std::map<std::string, ReferenceTensor>(readReferences(speakerFixture(QStringLiteral("references.gguf"))));
        window = new WavAudio(readWav(speakerFixture(QStringLiteral("window.wav"))));
    }
    static void TearDownTestSuite()
    {
        delete references;
        delete window;
    }
    static const ReferenceTensor &reference(const char *name) { return references->at(name); }

    static std::map<std::string, ReferenceTensor> *references;
    static WavAudio *window;
};

std::map<std::string, ReferenceTensor> *SpeakerNetworks::references = nullptr;
WavAudio *SpeakerNetworks::window = nullptr;

std::vector<std::vector<float>> maskRows(const ReferenceTensor &masks)
{
    std::vector<std::vector<float>> rows;
    const auto length = static_cast<std::size_t>(masks.shape[0]);
    for (std::int64_t r = 0; r < masks.shape[1]; ++r)
        rows.emplace_back(masks.values.begin() + r * length, masks.values.begin() + (r + 1) * length);
    return rows;
}

} // namespace

TEST_F(SpeakerNetworks, SegmentationMatchesPyTorch)
{
    SpeakerSegmentationModel model(speakerFixture(QStringLiteral("segmentation.gguf")));
    EXPECT_EQ(model.windowSamples(), 160000);
    EXPECT_EQ(model.frameCount(), 589);
    EXPECT_EQ(model.classCount(), 7);
    EXPECT_EQ(model.speakerCount(), 3);
    const ReferenceTensor &expected = reference("segmentation.log_probabilities");
    ASSERT_EQ(expected.shape, (std::vector<std::int64_t>{7, 589}));

    // Twice: the second run must not read memory the first one left behind.
    for (int run = 0; run < 2; ++run) {
        const auto output = model.segment(window->samples.data(), window->samples.size());
        ASSERT_EQ(output.frameCount, 589);
        ASSERT_EQ(output.classCount, 7);
        const double error = maxAbsoluteDifference(output.logProbabilities, expected.values);
        std::printf("segmentation run %d: max |error| %.3g\n", run, error);
        EXPECT_LT(error, segmentationTolerance);
    }
}

TEST_F(SpeakerNetworks, SegmentationPadsShortWindowsWithSilence)
{
    SpeakerSegmentationModel model(speakerFixture(QStringLiteral("segmentation.gguf")));
    const std::size_t part = 61234;
    std::vector<float> padded(window->samples.begin(), window->samples.begin() + part);
    padded.resize(160000, 0.0f);
    const auto shortOutput = model.segment(window->samples.data(), part);
    const auto paddedOutput = model.segment(padded.data(), padded.size());
    EXPECT_EQ(shortOutput.logProbabilities, paddedOutput.logProbabilities);

    std::vector<float> tooLong(160001, 0.0f);
    EXPECT_THROW(model.segment(tooLong.data(), tooLong.size()), SpeakerModelError);
    padded[5] = std::nanf("");
    EXPECT_THROW(model.segment(padded.data(), padded.size()), SpeakerModelError);
}

TEST_F(SpeakerNetworks, BatchesGiveEachWindowItsOwnResult)
{
    SpeakerSegmentationModel model(speakerFixture(QStringLiteral("segmentation.gguf")));
    const std::vector<float> &samples = window->samples;
    const std::vector<float> quiet(16000, 0.0f);
    const std::vector<std::span<const float>> windows{std::span<const float>(samples.data() + 40000, 90000),
                                                      std::span<const float>(samples),
                                                      std::span<const float>(quiet)};
    const auto outputs = model.segment(windows);
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_LT(maxAbsoluteDifference(outputs[1].logProbabilities, reference("segmentation.log_probabilities").values),
              segmentationTolerance);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto alone = model.segment(windows[i].data(), windows[i].size());
        EXPECT_LT(maxAbsoluteDifference(outputs[i].logProbabilities, alone.logProbabilities), 1e-6) << "window " << i;
    }
    EXPECT_TRUE(model.segment(std::vector<std::span<const float>>{}).empty());
}

TEST_F(SpeakerNetworks, PowersetToSpeakers)
{
    SpeakerSegmentationModel model(speakerFixture(QStringLiteral("segmentation.gguf")));
    const std::vector<std::vector<int>> expectedClasses{{}, {0}, {1}, {2}, {0, 1}, {0, 2}, {1, 2}};
    EXPECT_EQ(model.powersetClasses(), expectedClasses);

    // Frame 0 is most likely {0, 2}; frame 1 nobody; frame 2 speaker 1 with some mass on {1, 2}.
    SpeakerSegmentationModel::Output output;
    output.frameCount = 3;
    output.classCount = 7;
    const float p[3][7] = {{0.05f, 0.1f, 0.05f, 0.1f, 0.1f, 0.5f, 0.1f},
                           {0.9f, 0.02f, 0.02f, 0.02f, 0.02f, 0.01f, 0.01f},
                           {0.1f, 0.0f, 0.6f, 0.0f, 0.0f, 0.0f, 0.3f}};
    for (const auto &row : p) {
        for (float v : row)
            output.logProbabilities.push_back(v > 0.0f ? std::log(v) : -INFINITY);
    }
    EXPECT_EQ(model.speakerActivity(output), (std::vector<float>{1, 0, 1, 0, 0, 0, 0, 1, 0}));
    const std::vector<float> soft = model.speakerActivity(output, true);
    const std::vector<float> expectedSoft{0.1f + 0.1f + 0.5f, 0.05f + 0.1f + 0.1f, 0.1f + 0.5f + 0.1f,
                                          0.05f, 0.05f, 0.04f,
                                          0.0f, 0.9f, 0.3f};
    EXPECT_LT(maxAbsoluteDifference(soft, expectedSoft), 1e-6);
}

TEST_F(SpeakerNetworks, EmbeddingsMatchPyTorch)
{
    SpeakerEmbeddingModel model(speakerFixture(QStringLiteral("embedding.gguf")));
    EXPECT_EQ(model.dimension(), 256);
    const std::vector<float> &samples = window->samples;

    struct Case {
        const char *name;
        std::size_t count;
        const char *reference;
    };
    const Case cases[] = {{"10 s window", samples.size(), "embedding.window"},
                          {"3.44 s", 3 * 16000 + 7000, "embedding.short"}};
    for (const Case &c : cases) {
        const ReferenceTensor &expected = reference(c.reference);
        const std::vector<float> embedding = model.embed(samples.data(), c.count);
        const double error = maxAbsoluteDifference(embedding, expected.values) / maxAbsoluteValue(expected.values);
        std::printf("embedding %s: max relative error %.3g\n", c.name, error);
        EXPECT_LT(error, embeddingRelativeTolerance) << c.name;
    }
}

TEST_F(SpeakerNetworks, MaskedEmbeddingsWeightOnlyThePooling)
{
    SpeakerEmbeddingModel model(speakerFixture(QStringLiteral("embedding.gguf")));
    const std::vector<std::vector<float>> masks = maskRows(reference("embedding.masks"));
    ASSERT_EQ(masks.size(), 4u);  // the fourth has 5 active frames
    const ReferenceTensor &expected = reference("embedding.masked");
    const auto embeddings = model.embedMasked(window->samples.data(), window->samples.size(), masks, 10.0f);
    ASSERT_EQ(embeddings.size(), 4u);
    for (int m = 0; m < 3; ++m) {
        const std::vector<float> row(expected.values.begin() + m * 256, expected.values.begin() + (m + 1) * 256);
        const double error = maxAbsoluteDifference(embeddings[m], row) / maxAbsoluteValue(row);
        std::printf("masked embedding %d: max relative error %.3g\n", m, error);
        EXPECT_LT(error, embeddingRelativeTolerance) << "mask " << m;
    }
    EXPECT_TRUE(embeddings[3].empty()) << "a mask below the minimum activity is skipped";

    // The minimum activity is a parameter: at 5 the fourth mask counts, at 400 only the first two.
    EXPECT_EQ(model.embedMasked(window->samples.data(), window->samples.size(), masks, 5.0f)[3].size(), 256u);
    const auto strict = model.embedMasked(window->samples.data(), window->samples.size(), masks, 300.0f);
    EXPECT_EQ(strict[0].size(), 256u);
    EXPECT_EQ(strict[1].size(), 256u);
    EXPECT_TRUE(strict[2].empty());
    EXPECT_TRUE(strict[3].empty());
    EXPECT_TRUE(model.embedMasked(window->samples.data(), window->samples.size(), {}, 10.0f).empty());
    EXPECT_THROW(model.embedMasked(window->samples.data(), window->samples.size(), {{1.0f, -1.0f}}, 0.0f),
                 SpeakerModelError);
}

TEST_F(SpeakerNetworks, EmbeddingRefusesTooShortOrBrokenInput)
{
    SpeakerEmbeddingModel model(speakerFixture(QStringLiteral("embedding.gguf")));
    EXPECT_EQ(model.minimumSamples(), 1680u);
    std::vector<float> samples(window->samples.begin() + 20000, window->samples.begin() + 20000 + 1680);
    EXPECT_EQ(model.embed(samples.data(), samples.size()).size(), 256u);
    try {
        model.embed(samples.data(), samples.size() - 1);
        FAIL() << "too short input accepted";
    } catch (const SpeakerModelError &error) {
        EXPECT_EQ(error.kind(), SpeakerModelError::Kind::inputTooShort);
        EXPECT_TRUE(error.message().contains(QStringLiteral("embedding.gguf"))) << error.message().toStdString();
    }
    samples[100] = INFINITY;
    EXPECT_THROW(model.embed(samples.data(), samples.size()), SpeakerModelError);
}

TEST_F(SpeakerNetworks, LongInputsRunInPiecesCloseToOnePass)
{
    // 45 s (the same 9 s five times) runs the trunk in pieces of 20 s; its statistics, and so its
    // embedding, stay those of 18 s of the same audio run in one pass. A piece stitched at the
    // wrong place or left empty would pull the mean and deviation away.
    SpeakerEmbeddingModel model(speakerFixture(QStringLiteral("embedding.gguf")));
    std::vector<float> longAudio;
    for (int i = 0; i < 5; ++i)
        longAudio.insert(longAudio.end(), window->samples.begin(), window->samples.begin() + 9 * 16000);
    const std::vector<float> pieces = model.embed(longAudio.data(), longAudio.size());
    const std::vector<float> onePass = model.embed(longAudio.data(), 18 * 16000);
    ASSERT_EQ(pieces.size(), 256u);
    double dot = 0.0, a = 0.0, b = 0.0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        dot += pieces[i] * onePass[i];
        a += pieces[i] * pieces[i];
        b += onePass[i] * onePass[i];
    }
    const double cosine = dot / std::sqrt(a * b);
    std::printf("pieces against one pass: cosine %.6f\n", cosine);
    EXPECT_GT(cosine, 0.999);
}

TEST_F(SpeakerNetworks, ThreadCountsDoNotChangeTheResults)
{
    // The work of every operation is split by thread: odd counts leave uneven last pieces.
    const std::vector<float> &samples = window->samples;
    const ReferenceTensor &segmentation = reference("segmentation.log_probabilities");
    const ReferenceTensor &embedding = reference("embedding.window");
    for (int threads : {1, 3, 7}) {
        SCOPED_TRACE(threads);
        SpeakerSegmentationModel segmenter(speakerFixture(QStringLiteral("segmentation.gguf")), threads);
        EXPECT_LT(maxAbsoluteDifference(segmenter.segment(samples.data(), samples.size()).logProbabilities,
                                        segmentation.values),
                  segmentationTolerance);
        SpeakerEmbeddingModel embedder(speakerFixture(QStringLiteral("embedding.gguf")), threads);
        EXPECT_LT(maxAbsoluteDifference(embedder.embed(samples.data(), samples.size()), embedding.values)
                      / maxAbsoluteValue(embedding.values),
                  embeddingRelativeTolerance);
    }
}
