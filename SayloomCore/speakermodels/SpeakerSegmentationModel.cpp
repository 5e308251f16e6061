#include "speakermodels/SpeakerSegmentationModel.h"

#include "speakermodels/BidirectionalLstm.h"
#include "speakermodels/BlasMatrixProduct.h"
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

constexpr int sincTaps = 256;      // 251 taps, zero-padded at conversion
constexpr int sincFilters = 80;
constexpr int sincChannels = 64;   // 60 channels, zero-padded at conversion
constexpr int sincKernel = 5;
constexpr int poolSize = 3;
constexpr int firstStride = 10;
constexpr float normEpsilon = 1e-5f;
constexpr float leakySlope = 0.01f;

int sincFrames(int samples, int taps)
{
    int length = (samples - taps) / firstStride + 1;
    length /= poolSize;
    length = (length - sincKernel + 1) / poolSize;
    length = (length - sincKernel + 1) / poolSize;
    return length;
}

} // namespace

struct SpeakerSegmentationModel::Weights {
    struct Norm {
        ggml_tensor *weight;
        ggml_tensor *bias;
    };
    struct Linear {
        ggml_tensor *weight;
        ggml_tensor *bias;
    };
    struct LstmLayer {
        ggml_tensor *inputWeight;
        ggml_tensor *bias;
        std::unique_ptr<BidirectionalLstm> recurrence;
    };
    Norm waveNorm;
    ggml_tensor *conv0;
    Norm norm[3];
    ggml_tensor *conv[3] = {};
    ggml_tensor *convBias[3] = {};
    std::vector<LstmLayer> lstm;
    std::vector<Linear> linear;
    Linear classifier;
    ggml_tensor *samples = nullptr;  // the graph's input
};

SpeakerSegmentationModel::SpeakerSegmentationModel(const QString &path, int threads)
    : m_file(std::make_unique<GgufModelFile>(path, "speaker-segmentation", QStringLiteral("сегментации дикторов"))),
      m_weights(std::make_unique<Weights>())
{
    GgufModelFile &f = *m_file;
    if (f.unsignedValue("segmentation.sample_rate", 1, 1000000) != sampleRate)
        throw SpeakerModelError(Kind::badParameter, path, QStringLiteral("segmentation.sample_rate"));
    m_windowSamples = static_cast<int>(f.unsignedValue("segmentation.window_samples", 16000, 16000 * 60));
    m_frameCount = sincFrames(m_windowSamples, sincTaps);
    if (m_frameCount != sincFrames(m_windowSamples, 251))
        throw SpeakerModelError(Kind::badParameter, path, QStringLiteral("segmentation.window_samples"));
    const int layers = static_cast<int>(f.unsignedValue("segmentation.lstm_layers", 1, 8));
    m_hidden = static_cast<int>(f.unsignedValue("segmentation.lstm_hidden", 1, 1024));
    const int linearLayers = static_cast<int>(f.unsignedValue("segmentation.linear_layers", 0, 8));
    m_classes = static_cast<int>(f.unsignedValue("segmentation.classes", 1, 64));
    m_speakers = static_cast<int>(f.unsignedValue("segmentation.speakers", 1, 6));
    const int perFrame = static_cast<int>(f.unsignedValue("segmentation.speakers_per_frame", 1, 6));

    // The powerset: every set of at most `perFrame` speakers, by size, then in lexicographic order.
    for (int size = 0; size <= std::min(perFrame, m_speakers); ++size) {
        std::vector<int> chosen(size);
        for (int i = 0; i < size; ++i)
            chosen[i] = i;
        while (true) {
            m_powerset.push_back(chosen);
            int i = size - 1;
            while (i >= 0 && chosen[i] == m_speakers - size + i)
                --i;
            if (i < 0)
                break;
            ++chosen[i];
            for (int j = i + 1; j < size; ++j)
                chosen[j] = chosen[j - 1] + 1;
        }
    }
    if (static_cast<int>(m_powerset.size()) != m_classes)
        throw SpeakerModelError(Kind::badParameter, path, QStringLiteral("segmentation.classes"));

    Weights &w = *m_weights;
    w.waveNorm = {f.tensor("sincnet.wav_norm.weight", {1}), f.tensor("sincnet.wav_norm.bias", {1})};
    w.conv0 = f.tensor("sincnet.conv0.weight", {sincTaps, sincFilters});
    w.conv[1] = f.tensor("sincnet.conv1.weight", {sincKernel, sincFilters, sincChannels});
    w.conv[2] = f.tensor("sincnet.conv2.weight", {sincKernel, sincChannels, sincChannels});
    w.convBias[1] = f.tensor("sincnet.conv1.bias", {sincChannels});
    w.convBias[2] = f.tensor("sincnet.conv2.bias", {sincChannels});
    for (int i = 0; i < 3; ++i) {
        const int channels = i == 0 ? sincFilters : sincChannels;
        const std::string prefix = "sincnet.norm" + std::to_string(i);
        w.norm[i] = {f.tensor((prefix + ".weight").c_str(), {channels}), f.tensor((prefix + ".bias").c_str(), {channels})};
    }
    int input = sincChannels;
    for (int l = 0; l < layers; ++l) {
        const std::string prefix = "lstm." + std::to_string(l);
        Weights::LstmLayer layer;
        layer.inputWeight = f.tensor((prefix + ".weight_ih").c_str(), {input, 8 * m_hidden});
        layer.bias = f.tensor((prefix + ".bias").c_str(), {8 * m_hidden});
        ggml_tensor *recurrent = f.tensor((prefix + ".weight_hh").c_str(), {m_hidden, 4 * m_hidden, 2});
        layer.recurrence = std::make_unique<BidirectionalLstm>(m_hidden, static_cast<const float *>(recurrent->data));
        w.lstm.push_back(std::move(layer));
        input = 2 * m_hidden;
    }
    for (int l = 0; l < linearLayers; ++l) {
        const std::string prefix = "linear." + std::to_string(l);
        const std::int64_t width = f.dimension((prefix + ".weight").c_str(), 1);
        if (width < 1 || width > 4096)
            throw SpeakerModelError(Kind::wrongTensorShape, path, QString::fromStdString(prefix + ".weight"));
        w.linear.push_back({f.tensor((prefix + ".weight").c_str(), {input, width}),
                            f.tensor((prefix + ".bias").c_str(), {width})});
        input = static_cast<int>(width);
    }
    w.classifier = {f.tensor("classifier.weight", {input, m_classes}), f.tensor("classifier.bias", {m_classes})};
    m_runner = std::make_unique<GgmlGraphRunner>(path, threads);
}

SpeakerSegmentationModel::~SpeakerSegmentationModel() = default;

SpeakerSegmentationModel::Output SpeakerSegmentationModel::segment(const float *samples, std::size_t count)
{
    return segment(std::vector<std::span<const float>>{std::span<const float>(samples, count)}).front();
}

std::vector<SpeakerSegmentationModel::Output> SpeakerSegmentationModel::segment(
    const std::vector<std::span<const float>> &windows)
{
    if (windows.empty())
        return {};
    for (const std::span<const float> &window : windows) {
        if (window.size() > static_cast<std::size_t>(m_windowSamples))
            throw SpeakerModelError(Kind::badInput, m_file->path(), QStringLiteral("окно длиннее 10 секунд"));
        for (float sample : window) {
            if (!std::isfinite(sample))
                throw SpeakerModelError(Kind::badInput, m_file->path(), QStringLiteral("нечисловые отсчёты"));
        }
    }
    const int batch = static_cast<int>(windows.size());
    Weights &w = *m_weights;
    m_runner->prepare(static_cast<std::size_t>(batch), [&](ggml_context *ctx) {
        // Maps are [time, window, channel] so that normalisation and pooling run along time
        // within one window.
        auto affine = [&](ggml_tensor *x, const Weights::Norm &norm) {
            ggml_tensor *y = ggml_norm(ctx, x, normEpsilon);
            y = ggml_mul(ctx, y, ggml_reshape_3d(ctx, norm.weight, 1, 1, norm.weight->ne[0]));
            return ggml_add(ctx, y, ggml_reshape_3d(ctx, norm.bias, 1, 1, norm.bias->ne[0]));
        };
        // Convolution along time of a [time, window, channel] map, giving [time, window, out channel].
        auto conv = [&](ggml_tensor *x, ggml_tensor *kernel, int stride) {
            ggml_tensor *input = ggml_cont(ctx, ggml_permute(ctx, x, 0, 2, 1, 3));  // [time, channel, window]
            ggml_tensor *columns = ggml_im2col(ctx, kernel, input, stride, 0, 0, 0, 1, 0, false, GGML_TYPE_F32);
            const std::int64_t width = kernel->ne[0] * kernel->ne[1];
            ggml_tensor *y = BlasMatrixProduct::apply(ctx, ggml_reshape_2d(ctx, columns, width, columns->ne[1] * columns->ne[2]),
                                                      ggml_reshape_2d(ctx, kernel, width, kernel->ne[2]));
            return ggml_reshape_3d(ctx, y, columns->ne[1], columns->ne[2], kernel->ne[2]);
        };
        w.samples = ggml_new_tensor_3d(ctx, GGML_TYPE_F32, m_windowSamples, batch, 1);
        ggml_set_input(w.samples);
        ggml_tensor *x = ggml_norm(ctx, w.samples, normEpsilon);
        x = ggml_add(ctx, ggml_mul(ctx, x, w.waveNorm.weight), w.waveNorm.bias);
        x = conv(x, ggml_reshape_3d(ctx, w.conv0, sincTaps, 1, sincFilters), firstStride);
        x = ggml_abs(ctx, x);
        x = ggml_pool_1d(ctx, x, GGML_OP_POOL_MAX, poolSize, poolSize, 0);
        x = ggml_leaky_relu(ctx, affine(x, w.norm[0]), leakySlope, false);
        for (int i = 1; i < 3; ++i) {
            x = conv(x, w.conv[i], 1);
            x = ggml_add(ctx, x, ggml_reshape_3d(ctx, w.convBias[i], 1, 1, sincChannels));
            x = ggml_pool_1d(ctx, x, GGML_OP_POOL_MAX, poolSize, poolSize, 0);
            x = ggml_leaky_relu(ctx, affine(x, w.norm[i]), leakySlope, false);
        }
        x = ggml_cont(ctx, ggml_permute(ctx, x, 1, 2, 0, 3));  // [channel, time, window]
        for (const Weights::LstmLayer &layer : w.lstm) {
            ggml_tensor *flat = ggml_reshape_2d(ctx, x, x->ne[0], x->ne[1] * x->ne[2]);
            ggml_tensor *gates = ggml_add(ctx, BlasMatrixProduct::apply(ctx, layer.inputWeight, flat), layer.bias);
            x = layer.recurrence->apply(ctx, ggml_reshape_3d(ctx, gates, gates->ne[0], m_frameCount, batch));
        }
        x = ggml_reshape_2d(ctx, x, x->ne[0], x->ne[1] * x->ne[2]);
        for (const Weights::Linear &linear : w.linear)
            x = ggml_leaky_relu(ctx, ggml_add(ctx, ggml_mul_mat(ctx, linear.weight, x), linear.bias), leakySlope, false);
        return ggml_add(ctx, ggml_mul_mat(ctx, w.classifier.weight, x), w.classifier.bias);  // [classes, frames * windows]
    });

    std::vector<float> input(static_cast<std::size_t>(m_windowSamples) * batch, 0.0f);
    for (int b = 0; b < batch; ++b)
        std::copy(windows[b].begin(), windows[b].end(), input.begin() + static_cast<std::size_t>(b) * m_windowSamples);
    openblas::useCallingThreadOnly();
    m_runner->compute([&] { ggml_backend_tensor_set(w.samples, input.data(), 0, input.size() * sizeof(float)); });

    std::vector<float> logits(static_cast<std::size_t>(m_frameCount) * m_classes * batch);
    ggml_backend_tensor_get(m_runner->output(), logits.data(), 0, logits.size() * sizeof(float));
    std::vector<Output> outputs(batch);
    for (int b = 0; b < batch; ++b) {
        Output &output = outputs[b];
        output.frameCount = m_frameCount;
        output.classCount = m_classes;
        const auto first = logits.begin() + static_cast<std::ptrdiff_t>(b) * m_frameCount * m_classes;
        output.logProbabilities.assign(first, first + static_cast<std::ptrdiff_t>(m_frameCount) * m_classes);
        // Log-softmax over the classes of each frame (logits in, log-probabilities out).
        for (int t = 0; t < m_frameCount; ++t) {
            float *row = output.logProbabilities.data() + static_cast<std::size_t>(t) * m_classes;
            const float top = *std::max_element(row, row + m_classes);
            double sum = 0.0;
            for (int c = 0; c < m_classes; ++c)
                sum += std::exp(static_cast<double>(row[c]) - top);
            const double shift = top + std::log(sum);
            for (int c = 0; c < m_classes; ++c)
                row[c] = static_cast<float>(row[c] - shift);
        }
    }
    return outputs;
}

std::vector<float> SpeakerSegmentationModel::speakerActivity(const Output &output, bool soft) const
{
    const int classes = std::min(output.classCount, static_cast<int>(m_powerset.size()));
    std::vector<float> activity(static_cast<std::size_t>(output.frameCount) * m_speakers, 0.0f);
    for (int t = 0; t < output.frameCount; ++t) {
        float *row = activity.data() + static_cast<std::size_t>(t) * m_speakers;
        if (soft) {
            for (int c = 0; c < classes; ++c) {
                const float probability = std::exp(output.logProbability(t, c));
                for (int speaker : m_powerset[c])
                    row[speaker] += probability;
            }
        } else if (classes > 0) {
            int best = 0;
            for (int c = 1; c < classes; ++c) {
                if (output.logProbability(t, c) > output.logProbability(t, best))
                    best = c;
            }
            for (int speaker : m_powerset[best])
                row[speaker] = 1.0f;
        }
    }
    return activity;
}

} // namespace sayloom
