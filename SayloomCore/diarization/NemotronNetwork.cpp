#include "diarization/NemotronNetwork.h"

#include "speakermodels/BlasMatrixProduct.h"
#include "speakermodels/GgmlGraphRunner.h"
#include "speakermodels/GgufModelFile.h"
#include "speakermodels/OpenBlas.h"
#include "speakermodels/SpeakerModelError.h"

#include <QFile>

#include <ggml-backend.h>
#include <ggml.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

namespace sayloom {

using Kind = SpeakerModelError::Kind;

namespace {

constexpr float normEpsilon = 1e-5f;

std::vector<float> readFloats(const QString &path, std::size_t count)
{
    QFile file(path);
    if (!file.exists())
        throw SpeakerModelError(Kind::fileMissing, path);
    if (!file.open(QIODevice::ReadOnly))
        throw SpeakerModelError(Kind::fileDamaged, path);
    if (file.size() != static_cast<qint64>(count * sizeof(float)))
        throw SpeakerModelError(Kind::wrongTensorShape, path);
    std::vector<float> values(count);
    if (file.read(reinterpret_cast<char *>(values.data()), file.size()) != file.size())
        throw SpeakerModelError(Kind::fileDamaged, path);
    for (float value : values)
        if (!std::isfinite(value))
            throw SpeakerModelError(Kind::fileDamaged, path);
    return values;
}

} // namespace

struct NemotronNetwork::Weights {
    struct Norm {
        ggml_tensor *weight;
        ggml_tensor *bias;
    };
    struct Layer {
        Norm attentionNorm;
        ggml_tensor *q, *k, *v, *o, *oBias;
        Norm mlpNorm;
        ggml_tensor *up, *upBias, *down, *downBias;
    };
    Norm inputNorm;
    std::vector<Layer> layers;
    Norm finalNorm;
    ggml_tensor *proj, *projBias, *upsample, *upsampleBias, *dense, *denseBias, *out, *outBias;
    ggml_tensor *inputs = nullptr;
    ggml_tensor *positions = nullptr;
};

NemotronNetwork::NemotronNetwork(const QString &folder, int threads)
    : m_weights(std::make_unique<Weights>())
{
    const QString modelPath = folder + u'/' + modelFileName;
    m_file = std::make_unique<GgufModelFile>(modelPath, "nemotron-diarization", QStringLiteral("диаризации Nemotron"));
    GgufModelFile &f = *m_file;
    auto u32 = [&](const char *key, std::uint32_t lo, std::uint32_t hi) {
        return static_cast<int>(f.unsignedValue((std::string("nemotron.") + key).c_str(), lo, hi));
    };
    auto f32 = [&](const char *key, float lo, float hi) {
        return f.floatValue((std::string("nemotron.") + key).c_str(), lo, hi);
    };
    Sizes &s = m_sizes;
    s.melBins = u32("mel_bins", 1, 512);
    s.subsampling = u32("subsampling", 1, 64);
    s.hidden = u32("hidden", 1, 8192);
    s.intermediate = u32("intermediate", 1, 32768);
    s.layers = u32("layers", 1, 128);
    s.heads = u32("heads", 1, 128);
    s.headHidden = u32("head_hidden", 1, 8192);
    s.speakers = u32("speakers", 1, 64);
    s.rotaryDims = u32("rotary_dims", 0, 8192);
    s.ropeTheta = f32("rope_theta", 1.0f, 1e9f);
    s.chunkLength = u32("chunk_length", 1, 100000);
    s.rightContext = u32("right_context", 0, 100000);
    s.fifoLength = u32("fifo_length", 0, 100000);
    s.updatePeriod = u32("update_period", 1, 100000);
    s.cacheLength = u32("cache_length", 1, 100000);
    s.silenceFrames = u32("silence_frames", 0, 1000);
    s.scoreThreshold = f32("score_threshold", 1e-6f, 0.5f);
    s.latestBoost = f32("latest_boost", -100.0f, 100.0f);
    s.strongBoostRate = f32("strong_boost_rate", 0.0f, 100.0f);
    s.weakBoostRate = f32("weak_boost_rate", 0.0f, 100.0f);
    s.minPositiveRate = f32("min_positive_rate", 0.0f, 100.0f);
    s.sampleRate = u32("sample_rate", 16000, 16000);
    s.hopLength = u32("hop_length", 1, 16000);
    s.fftLength = u32("fft_length", 2, 65536);
    s.preemphasis = f32("preemphasis", 0.0f, 1.0f);
    s.logGuard = f32("log_guard", 1e-30f, 1.0f);
    const auto bad = [&](const char *what) { return SpeakerModelError(Kind::badParameter, modelPath, QString::fromUtf8(what)); };
    if (s.hidden % s.heads != 0)
        throw bad("nemotron.heads");
    const int headDim = s.hidden / s.heads;
    if (s.rotaryDims > headDim || s.rotaryDims % 2 != 0)
        throw bad("nemotron.rotary_dims");
    if ((s.fftLength & (s.fftLength - 1)) != 0)
        throw bad("nemotron.fft_length");
    if (s.rightContext >= s.chunkLength)
        throw bad("nemotron.right_context");
    if (s.cacheLength < (1 + s.silenceFrames) * s.speakers)
        throw bad("nemotron.cache_length");

    const int bins = s.fftLength / 2 + 1;
    auto copy = [](ggml_tensor *t) {
        const float *data = static_cast<const float *>(t->data);
        return std::vector<float>(data, data + ggml_nelements(t));
    };
    m_window = copy(f.tensor("features.window", {s.fftLength}));
    m_melFilters = copy(f.tensor("features.mel_filters", {s.melBins, bins}));

    Weights &w = *m_weights;
    const int h = s.hidden;
    auto norm = [&](const std::string &name, int width) {
        return Weights::Norm{f.tensor((name + ".weight").c_str(), {width}), f.tensor((name + ".bias").c_str(), {width})};
    };
    w.inputNorm = norm("encoder.input_norm", h);
    for (int l = 0; l < s.layers; ++l) {
        const std::string p = "encoder." + std::to_string(l) + ".";
        Weights::Layer layer{};
        layer.attentionNorm = norm(p + "attn_norm", h);
        layer.q = f.matrix((p + "q.weight").c_str(), {h, h});
        layer.k = f.matrix((p + "k.weight").c_str(), {h, h});
        layer.v = f.matrix((p + "v.weight").c_str(), {h, h});
        layer.o = f.matrix((p + "o.weight").c_str(), {h, h});
        layer.oBias = f.tensor((p + "o.bias").c_str(), {h});
        layer.mlpNorm = norm(p + "mlp_norm", h);
        layer.up = f.matrix((p + "up.weight").c_str(), {h, s.intermediate});
        layer.upBias = f.tensor((p + "up.bias").c_str(), {s.intermediate});
        layer.down = f.matrix((p + "down.weight").c_str(), {s.intermediate, h});
        layer.downBias = f.tensor((p + "down.bias").c_str(), {h});
        w.layers.push_back(layer);
    }
    w.finalNorm = norm("encoder.norm", h);
    const int hs = s.headHidden;
    w.proj = f.tensor("head.proj.weight", {h, hs});
    w.projBias = f.tensor("head.proj.bias", {hs});
    w.upsample = f.tensor("head.upsample.weight", {3 * hs, hs * s.subsampling});
    w.upsampleBias = f.tensor("head.upsample.bias", {hs * s.subsampling});
    w.dense = f.tensor("head.dense.weight", {hs, hs});
    w.denseBias = f.tensor("head.dense.bias", {hs});
    w.out = f.tensor("head.out.weight", {hs, s.speakers});
    w.outBias = f.tensor("head.out.bias", {s.speakers});

    m_projection = readFloats(folder + u'/' + projectionFileName,
                              static_cast<std::size_t>(s.melBins) * s.subsampling * s.hidden);
    m_silence = readFloats(folder + u'/' + silenceFileName, static_cast<std::size_t>(s.hidden));
    m_runner = std::make_unique<GgmlGraphRunner>(modelPath, threads);
}

NemotronNetwork::~NemotronNetwork() = default;

std::vector<float> NemotronNetwork::project(const float *stacked, int rows) const
{
    const int width = m_sizes.melBins * m_sizes.subsampling;
    std::vector<float> out(static_cast<std::size_t>(rows) * m_sizes.hidden, 0.0f);
    if (rows <= 0)
        return out;
    openblas::useCallingThreadOnly();
    cblas_sgemm(openblas::rowMajor, openblas::noTranspose, openblas::noTranspose, rows, m_sizes.hidden, width, 1.0f,
                stacked, width, m_projection.data(), m_sizes.hidden, 0.0f, out.data(), m_sizes.hidden);
    return out;
}

std::vector<float> NemotronNetwork::logits(const std::vector<float> &inputs, int rows)
{
    return run(inputs, rows, m_sizes.layers, true);
}

std::vector<float> NemotronNetwork::encode(const std::vector<float> &inputs, int rows, int layers)
{
    return run(inputs, rows, std::clamp(layers, 0, m_sizes.layers), false);
}

std::vector<float> NemotronNetwork::run(const std::vector<float> &inputs, int rows, int layerCount, bool head)
{
    const Sizes &s = m_sizes;
    if (rows <= 0 || inputs.size() != static_cast<std::size_t>(rows) * s.hidden)
        throw SpeakerModelError(Kind::badInput, m_file->path(), QStringLiteral("вход другой длины"));
    for (float value : inputs)
        if (!std::isfinite(value))
            throw SpeakerModelError(Kind::badInput, m_file->path(), QStringLiteral("нечисловые значения"));
    Weights &w = *m_weights;
    const std::size_t key = (static_cast<std::size_t>(rows) << 16) | (static_cast<std::size_t>(layerCount) << 1)
                            | (head ? 1u : 0u);
    m_runner->prepare(key, [&](ggml_context *ctx) {
        auto linear = [&](ggml_tensor *weight, ggml_tensor *x) {
            return weight->type == GGML_TYPE_F32 ? BlasMatrixProduct::apply(ctx, weight, x) : ggml_mul_mat(ctx, weight, x);
        };
        auto norm = [&](ggml_tensor *x, const Weights::Norm &n) {
            return ggml_add(ctx, ggml_mul(ctx, ggml_norm(ctx, x, normEpsilon), n.weight), n.bias);
        };
        const int headDim = s.hidden / s.heads;
        w.inputs = ggml_new_tensor_2d(ctx, GGML_TYPE_F32, s.hidden, rows);
        ggml_set_input(w.inputs);
        w.positions = ggml_new_tensor_1d(ctx, GGML_TYPE_I32, rows);
        ggml_set_input(w.positions);
        ggml_tensor *x = norm(w.inputs, w.inputNorm);
        const float scale = 1.0f / std::sqrt(static_cast<float>(headDim));
        for (int l = 0; l < layerCount; ++l) {
            const Weights::Layer &layer = w.layers[l];
            ggml_tensor *h = norm(x, layer.attentionNorm);
            auto rotated = [&](ggml_tensor *projected) {
                ggml_tensor *y = ggml_reshape_3d(ctx, projected, headDim, s.heads, rows);
                if (s.rotaryDims == 0)
                    return y;
                return ggml_rope_ext(ctx, y, w.positions, nullptr, s.rotaryDims, GGML_ROPE_TYPE_NEOX, 0, s.ropeTheta,
                                     1.0f, 0.0f, 1.0f, 0.0f, 0.0f);
            };
            ggml_tensor *q = ggml_permute(ctx, rotated(linear(layer.q, h)), 0, 2, 1, 3);  // [d, T, H]
            ggml_tensor *k = ggml_permute(ctx, rotated(linear(layer.k, h)), 0, 2, 1, 3);
            ggml_tensor *v = ggml_reshape_3d(ctx, linear(layer.v, h), headDim, s.heads, rows);
            v = ggml_cont(ctx, ggml_permute(ctx, v, 1, 2, 0, 3));                        // [T, d, H]
            ggml_tensor *scores = ggml_mul_mat(ctx, k, q);                                 // [Tk, Tq, H]
            scores = ggml_soft_max_ext(ctx, scores, nullptr, scale, 0.0f);
            ggml_tensor *attended = ggml_mul_mat(ctx, v, scores);                          // [d, Tq, H]
            attended = ggml_cont(ctx, ggml_permute(ctx, attended, 0, 2, 1, 3));            // [d, H, T]
            attended = ggml_reshape_2d(ctx, attended, s.hidden, rows);
            x = ggml_add(ctx, x, ggml_add(ctx, linear(layer.o, attended), layer.oBias));
            h = norm(x, layer.mlpNorm);
            h = ggml_gelu_erf(ctx, ggml_add(ctx, linear(layer.up, h), layer.upBias));
            x = ggml_add(ctx, x, ggml_add(ctx, linear(layer.down, h), layer.downBias));
        }
        x = norm(x, w.finalNorm);
        if (!head)
            return x;
        // The head: projection, the sub-pixel upsampling convolution (kernel 3, one frame of zero
        // padding each side, its three taps stacked into one product), two ReLU layers.
        ggml_tensor *y = ggml_add(ctx, BlasMatrixProduct::apply(ctx, w.proj, x), w.projBias);  // [hs, T]
        const int hs = s.headHidden;
        ggml_tensor *padded = ggml_pad_ext(ctx, y, 0, 0, 1, 1, 0, 0, 0, 0);                       // [hs, T + 2]
        auto tap = [&](int offset) {
            return ggml_cont(ctx, ggml_view_2d(ctx, padded, hs, rows, padded->nb[1], offset * padded->nb[1]));
        };
        ggml_tensor *taps = ggml_concat(ctx, ggml_concat(ctx, tap(0), tap(1), 0), tap(2), 0);  // [3 hs, T]
        y = ggml_add(ctx, BlasMatrixProduct::apply(ctx, w.upsample, taps), w.upsampleBias);    // [hs * sub, T]
        y = ggml_reshape_2d(ctx, y, hs, static_cast<std::int64_t>(rows) * s.subsampling);
        y = ggml_add(ctx, BlasMatrixProduct::apply(ctx, w.dense, ggml_relu(ctx, y)), w.denseBias);
        return ggml_add(ctx, BlasMatrixProduct::apply(ctx, w.out, ggml_relu(ctx, y)), w.outBias);
    });
    std::vector<std::int32_t> positions(rows);
    std::iota(positions.begin(), positions.end(), 0);
    openblas::useCallingThreadOnly();
    m_runner->compute([&] {
        ggml_backend_tensor_set(w.inputs, inputs.data(), 0, inputs.size() * sizeof(float));
        ggml_backend_tensor_set(w.positions, positions.data(), 0, positions.size() * sizeof(std::int32_t));
    });
    ggml_tensor *output = m_runner->output();
    std::vector<float> result(static_cast<std::size_t>(ggml_nelements(output)));
    ggml_backend_tensor_get(output, result.data(), 0, result.size() * sizeof(float));
    return result;
}

} // namespace sayloom
