#include "SpeakerTestData.h"

#include "TestSupport.h"

#include <QFile>
#include <QProcess>

#include <gguf.h>
#include <ggml.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace sayloom::testing {

namespace {

WavAudio parseWav(const QByteArray &data)
{
    if (data.size() < 12 || !data.startsWith("RIFF") || data.mid(8, 4) != "WAVE")
        throw std::runtime_error("not a WAV file");
    WavAudio audio;
    int channels = 0;
    int bits = 0;
    qsizetype pos = 12;
    auto u32 = [&](qsizetype at) {
        std::uint32_t v;
        std::memcpy(&v, data.constData() + at, 4);
        return v;
    };
    auto u16 = [&](qsizetype at) {
        std::uint16_t v;
        std::memcpy(&v, data.constData() + at, 2);
        return v;
    };
    while (pos + 8 <= data.size()) {
        const QByteArray id = data.mid(pos, 4);
        qsizetype size = u32(pos + 4);
        // espeak-ng writes 0x7fffffff-ish sizes when streaming to stdout.
        if (pos + 8 + size > data.size())
            size = data.size() - pos - 8;
        if (id == "fmt ") {
            channels = u16(pos + 10);
            audio.sampleRate = static_cast<int>(u32(pos + 12));
            bits = u16(pos + 22);
        } else if (id == "data") {
            if (bits != 16 || channels < 1)
                throw std::runtime_error("not 16-bit PCM");
            const qsizetype frames = size / (2 * channels);
            audio.samples.resize(frames);
            for (qsizetype i = 0; i < frames; ++i) {
                float sum = 0.0f;
                for (int c = 0; c < channels; ++c) {
                    std::int16_t s;
                    std::memcpy(&s, data.constData() + pos + 8 + (i * channels + c) * 2, 2);
                    sum += s / 32768.0f;
                }
                audio.samples[i] = sum / channels;
            }
            return audio;
        }
        pos += 8 + size + (size & 1);
    }
    throw std::runtime_error("WAV file without data");
}

} // namespace

WavAudio readWav(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + path.toStdString());
    return parseWav(file.readAll());
}

std::map<std::string, ReferenceTensor> readReferences(const QString &path)
{
    ggml_context *tensors = nullptr;
    gguf_init_params params{false, &tensors};
    gguf_context *gguf = gguf_init_from_file(QFile::encodeName(path).constData(), params);
    if (!gguf)
        throw std::runtime_error("cannot read " + path.toStdString());
    std::map<std::string, ReferenceTensor> result;
    for (std::int64_t i = 0; i < gguf_get_n_tensors(gguf); ++i) {
        const char *name = gguf_get_tensor_name(gguf, i);
        ggml_tensor *t = ggml_get_tensor(tensors, name);
        ReferenceTensor ref;
        for (int d = 0; d < ggml_n_dims(t); ++d)
            ref.shape.push_back(t->ne[d]);
        const float *values = static_cast<const float *>(t->data);
        ref.values.assign(values, values + ggml_nelements(t));
        result.emplace(name, std::move(ref));
    }
    gguf_free(gguf);
    ggml_free(tensors);
    return result;
}

QString speakerFixture(const QString &name)
{
    return testDataPath(QStringLiteral("speakermodels/") + name);
}

double maxAbsoluteDifference(const std::vector<float> &a, const std::vector<float> &b)
{
    if (a.size() != b.size())
        return std::numeric_limits<double>::infinity();
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = std::fabs(static_cast<double>(a[i]) - b[i]);
        if (!(d <= worst))
            worst = std::isnan(d) ? std::numeric_limits<double>::infinity() : d;
    }
    return worst;
}

double maxAbsoluteValue(const std::vector<float> &a)
{
    double worst = 0.0;
    for (float v : a)
        worst = std::max(worst, std::fabs(static_cast<double>(v)));
    return worst;
}

std::vector<float> espeakSpeech(const QString &text, const QString &voice)
{
    QProcess process;
    process.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), voice, QStringLiteral("-s"), QStringLiteral("150"),
                                                 QStringLiteral("--stdout"), text});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        throw std::runtime_error("espeak-ng failed");
    const WavAudio audio = parseWav(process.readAllStandardOutput());
    const double ratio = static_cast<double>(audio.sampleRate) / 16000.0;
    const std::size_t count = static_cast<std::size_t>(audio.samples.size() / ratio);
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double position = i * ratio;
        const std::size_t k = static_cast<std::size_t>(position);
        const double frac = position - k;
        const float next = k + 1 < audio.samples.size() ? audio.samples[k + 1] : audio.samples[k];
        out[i] = static_cast<float>(audio.samples[k] * (1.0 - frac) + next * frac);
    }
    return out;
}

} // namespace sayloom::testing
