#include "speakermodels/SpeakerEmbeddingModel.h"

#include "speakermodels/BlasConvolution.h"
#include "speakermodels/GgmlGraphRunner.h"
#include "speakermodels/GgufModelFile.h"
#include "speakermodels/OpenBlas.h"
#include "speakermodels/SpeakerModelError.h"

#include <ggml-backend.h>
#include <ggml.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace sayloom {

using Kind = SpeakerModelError::Kind;

namespace {

// Long inputs run through the trunk in pieces of this many frames (20 s), so that the
// convolutions' working memory stays bounded; the pooling then sees all frames together.
constexpr int chunkFrames = 2000;
constexpr int smallestChunk = 200;

int halved(int length)
{
    return (length - 1) / 2 + 1;  // a 3x3 convolution with stride 2 and padding 1
}

int trunkFrames(int frames)
{
    return halved(halved(halved(frames)));
}

} // namespace

struct SpeakerEmbeddingModel::Weights {
    struct Conv {
        ggml_tensor *weight = nullptr;
        ggml_tensor *bias = nullptr;
        std::shared_ptr<BlasConvolution> operation;
    };
    struct Block {
        Conv first;
        Conv second;
        Conv shortcut;  // weight null: identity
        int stride = 1;
    };
    Conv stem;
    std::vector<Block> blocks;
    const float *projectionWeight = nullptr;  // [dimension][statistics]
    const float *projectionBias = nullptr;
    int statistics = 0;
    int outputChannels = 0;
    int outputBins = 0;
    ggml_tensor *features = nullptr;  // the graph's input
};

SpeakerEmbeddingModel::SpeakerEmbeddingModel(const QString &path, int threads)
    : m_file(std::make_unique<GgufModelFile>(path, "speaker-embedding", QStringLiteral("голосовых отпечатков"))),
      m_weights(std::make_unique<Weights>())
{
    GgufModelFile &f = *m_file;
    if (f.unsignedValue("embedding.sample_rate", 1, 1000000) != sampleRate)
        throw SpeakerModelError(Kind::badParameter, path, QStringLiteral("embedding.sample_rate"));
    m_melBins = static_cast<int>(f.unsignedValue("embedding.mel_bins", 8, 256));
    KaldiFilterbank::Options options;
    options.melBins = m_melBins;
    options.frameLengthMs = f.floatValue("embedding.frame_length_ms", 5.0f, 100.0f);
    options.frameShiftMs = f.floatValue("embedding.frame_shift_ms", 1.0f, 100.0f);
    options.waveformScale = f.floatValue("embedding.waveform_scale", 1e-6f, 1e9f);
    options.subtractMean = true;
    const QString window = f.stringValue("embedding.window");
    if (window == QLatin1String("hamming"))
        options.window = KaldiFilterbank::Window::hamming;
    else if (window == QLatin1String("povey"))
        options.window = KaldiFilterbank::Window::povey;
    else
        throw SpeakerModelError(Kind::badParameter, path, QStringLiteral("embedding.window"));
    m_filterbank = KaldiFilterbank(options);

    const int base = static_cast<int>(f.unsignedValue("embedding.base_channels", 1, 256));
    m_dimension = static_cast<int>(f.unsignedValue("embedding.dimension", 1, 4096));
    Weights &w = *m_weights;
    w.stem = {f.tensor("stem.weight", {3, 3, 1, base}), f.tensor("stem.bias", {base}),
              std::make_shared<BlasConvolution>(1, 1, true)};
    int channels = base;
    int bins = m_melBins;
    for (int stage = 1; stage <= 4; ++stage) {
        const std::string key = "embedding.stage" + std::to_string(stage) + "_blocks";
        const int count = static_cast<int>(f.unsignedValue(key.c_str(), 1, 64));
        const int out = base << (stage - 1);
        for (int b = 0; b < count; ++b) {
            const std::string p = "layer" + std::to_string(stage) + "." + std::to_string(b);
            Weights::Block block;
            block.stride = stage > 1 && b == 0 ? 2 : 1;
            block.first = {f.tensor((p + ".conv1.weight").c_str(), {3, 3, channels, out}),
                           f.tensor((p + ".conv1.bias").c_str(), {out}),
                           std::make_shared<BlasConvolution>(block.stride, 1, true)};
            // The second convolution adds the shortcut before its ReLU.
            block.second = {f.tensor((p + ".conv2.weight").c_str(), {3, 3, out, out}),
                            f.tensor((p + ".conv2.bias").c_str(), {out}), std::make_shared<BlasConvolution>(1, 1, true)};
            if (block.stride != 1 || channels != out) {
                block.shortcut = {f.tensor((p + ".shortcut.weight").c_str(), {1, 1, channels, out}),
                                  f.tensor((p + ".shortcut.bias").c_str(), {out}),
                                  std::make_shared<BlasConvolution>(block.stride, 0, false)};
            }
            if (block.stride == 2)
                bins = halved(bins);
            w.blocks.push_back(block);
            channels = out;
        }
    }
    w.outputChannels = channels;
    w.outputBins = bins;
    w.statistics = 2 * channels * bins;
    w.projectionWeight = static_cast<const float *>(f.tensor("projection.weight", {w.statistics, m_dimension})->data);
    w.projectionBias = static_cast<const float *>(f.tensor("projection.bias", {m_dimension})->data);
    m_runner = std::make_unique<GgmlGraphRunner>(path, threads);
}

SpeakerEmbeddingModel::~SpeakerEmbeddingModel() = default;

std::size_t SpeakerEmbeddingModel::minimumSamples() const noexcept
{
    // Two trunk frames: nine filterbank frames.
    return static_cast<std::size_t>(m_filterbank.frameLength()) + 8u * m_filterbank.frameShift();
}

void SpeakerEmbeddingModel::runTrunkChunk(const float *features, int frames, Trunk &trunk, int firstFrame)
{
    Weights &w = *m_weights;
    m_runner->prepare(static_cast<std::size_t>(frames), [&](ggml_context *ctx) {
        auto conv = [&](ggml_tensor *x, const Weights::Conv &c, ggml_tensor *residual = nullptr) {
            return c.operation->apply(ctx, x, c.weight, c.bias, residual);
        };
        w.features = ggml_new_tensor_3d(ctx, GGML_TYPE_F32, frames, m_melBins, 1);  // [time, frequency, channel]
        ggml_set_input(w.features);
        ggml_tensor *x = conv(w.features, w.stem);
        for (const Weights::Block &block : w.blocks) {
            ggml_tensor *y = conv(x, block.first);
            ggml_tensor *shortcut = block.shortcut.weight ? conv(x, block.shortcut) : x;
            x = conv(y, block.second, shortcut);
        }
        return x;  // [frames', bins', channels]
    });
    // The network reads [time, frequency]: transpose the frame-major features.
    std::vector<float> input(static_cast<std::size_t>(frames) * m_melBins);
    for (int t = 0; t < frames; ++t) {
        for (int b = 0; b < m_melBins; ++b)
            input[static_cast<std::size_t>(b) * frames + t] = features[static_cast<std::size_t>(t) * m_melBins + b];
    }
    openblas::useCallingThreadOnly();
    m_runner->compute([&] { ggml_backend_tensor_set(w.features, input.data(), 0, input.size() * sizeof(float)); });
    ggml_tensor *out = m_runner->output();
    const int outFrames = static_cast<int>(out->ne[0]);
    std::vector<float> chunk(static_cast<std::size_t>(ggml_nelements(out)));
    ggml_backend_tensor_get(out, chunk.data(), 0, chunk.size() * sizeof(float));
    for (int r = 0; r < trunk.rows; ++r) {
        std::copy_n(chunk.data() + static_cast<std::size_t>(r) * outFrames, outFrames,
                    trunk.values.data() + static_cast<std::size_t>(r) * trunk.frames + firstFrame);
    }
}

SpeakerEmbeddingModel::Trunk SpeakerEmbeddingModel::runTrunk(const float *samples, std::size_t count)
{
    if (count < minimumSamples())
        throw SpeakerModelError(Kind::inputTooShort, m_file->path());
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(samples[i]))
            throw SpeakerModelError(Kind::badInput, m_file->path(), QStringLiteral("нечисловые отсчёты"));
    }
    const std::vector<float> features = m_filterbank.compute(samples, count);
    const int frames = static_cast<int>(m_filterbank.frameCount(count));

    // Pieces of `chunkFrames` frames (a multiple of 8, so the pieces' trunk frames line up), the
    // last one taking a short remainder.
    std::vector<std::pair<int, int>> pieces;
    for (int start = 0; start < frames;) {
        int length = std::min(chunkFrames, frames - start);
        if (frames - start - length < smallestChunk)
            length = frames - start;
        pieces.emplace_back(start, length);
        start += length;
    }
    Trunk trunk;
    trunk.rows = m_weights->outputChannels * m_weights->outputBins;
    for (const auto &[start, length] : pieces)
        trunk.frames += trunkFrames(length);
    trunk.values.resize(static_cast<std::size_t>(trunk.rows) * trunk.frames);
    int firstFrame = 0;
    for (const auto &[start, length] : pieces) {
        runTrunkChunk(features.data() + static_cast<std::size_t>(start) * m_melBins, length, trunk, firstFrame);
        firstFrame += trunkFrames(length);
    }
    return trunk;
}

std::vector<float> SpeakerEmbeddingModel::project(const std::vector<double> &statistics) const
{
    const Weights &w = *m_weights;
    std::vector<float> embedding(m_dimension);
    for (int o = 0; o < m_dimension; ++o) {
        const float *row = w.projectionWeight + static_cast<std::size_t>(o) * w.statistics;
        double sum = w.projectionBias[o];
        for (int i = 0; i < w.statistics; ++i)
            sum += static_cast<double>(row[i]) * statistics[i];
        embedding[o] = static_cast<float>(sum);
    }
    return embedding;
}

std::vector<float> SpeakerEmbeddingModel::embed(const float *samples, std::size_t count)
{
    const Trunk trunk = runTrunk(samples, count);
    const int rows = trunk.rows;
    const int n = trunk.frames;
    std::vector<double> statistics(2 * static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        const float *x = trunk.values.data() + static_cast<std::size_t>(r) * n;
        double mean = 0.0;
        for (int t = 0; t < n; ++t)
            mean += x[t];
        mean /= n;
        double squares = 0.0;
        for (int t = 0; t < n; ++t)
            squares += (x[t] - mean) * (x[t] - mean);
        statistics[r] = mean;
        statistics[rows + r] = std::sqrt(squares / (n - 1));
    }
    return project(statistics);
}

std::vector<std::vector<float>> SpeakerEmbeddingModel::embedMasked(const float *samples, std::size_t count,
                                                                   const std::vector<std::vector<float>> &masks,
                                                                   float minimumActivity)
{
    std::vector<std::vector<float>> embeddings(masks.size());
    std::vector<std::size_t> active;
    for (std::size_t m = 0; m < masks.size(); ++m) {
        double activity = 0.0;
        for (float value : masks[m]) {
            if (!std::isfinite(value) || value < 0.0f)
                throw SpeakerModelError(Kind::badInput, m_file->path(), QStringLiteral("неверная маска кадров"));
            activity += value;
        }
        if (!masks[m].empty() && activity >= minimumActivity && activity > 0.0)
            active.push_back(m);
    }
    if (active.empty())
        return embeddings;

    const Trunk trunk = runTrunk(samples, count);
    const int rows = trunk.rows;
    const int n = trunk.frames;
    for (std::size_t m : active) {
        // Stretch the mask over the trunk's frames as nearest-neighbour interpolation does.
        const std::vector<float> &mask = masks[m];
        const int length = static_cast<int>(mask.size());
        const float scale = static_cast<float>(length) / static_cast<float>(n);
        std::vector<double> weights(n);
        double v1 = 1e-8;
        double v2 = 0.0;
        for (int t = 0; t < n; ++t) {
            const int source = length == n ? t : std::min(static_cast<int>(std::floor(t * scale)), length - 1);
            weights[t] = mask[source];
            v1 += weights[t];
            v2 += weights[t] * weights[t];
        }
        const double denominator = v1 - v2 / v1 + 1e-8;
        std::vector<double> statistics(2 * static_cast<std::size_t>(rows));
        for (int r = 0; r < rows; ++r) {
            const float *x = trunk.values.data() + static_cast<std::size_t>(r) * n;
            double sum = 0.0;
            for (int t = 0; t < n; ++t)
                sum += x[t] * weights[t];
            const double mean = sum / v1;
            double squares = 0.0;
            for (int t = 0; t < n; ++t)
                squares += (x[t] - mean) * (x[t] - mean) * weights[t];
            statistics[r] = mean;
            statistics[rows + r] = std::sqrt(std::max(0.0, squares / denominator));
        }
        embeddings[m] = project(statistics);
    }
    return embeddings;
}

} // namespace sayloom
