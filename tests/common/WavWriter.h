#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace sayloom::testing {

// Writes 16-bit PCM WAV test files. `sample(channel, index)` gives each value in -1…1.
inline bool writeWav(const QString &path, int sampleRate, int channels, qint64 frames,
                     const std::function<float(int channel, qint64 index)> &sample)
{
    QByteArray data;
    data.reserve(static_cast<qsizetype>(frames * channels * 2));
    for (qint64 i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const float value = std::clamp(sample(c, i), -1.0f, 1.0f);
            const auto pcm = static_cast<qint16>(std::lround(value * 32767.0f));
            data.append(static_cast<char>(pcm & 0xff));
            data.append(static_cast<char>((pcm >> 8) & 0xff));
        }
    }
    auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
        return b;
    };
    auto le16 = [](quint16 v) {
        QByteArray b(2, '\0');
        b[0] = static_cast<char>(v & 0xff);
        b[1] = static_cast<char>(v >> 8);
        return b;
    };
    QByteArray file = "RIFF" + le32(static_cast<quint32>(36 + data.size())) + "WAVEfmt " + le32(16) + le16(1)
        + le16(static_cast<quint16>(channels)) + le32(static_cast<quint32>(sampleRate))
        + le32(static_cast<quint32>(sampleRate * channels * 2)) + le16(static_cast<quint16>(channels * 2))
        + le16(16) + "data" + le32(static_cast<quint32>(data.size())) + data;
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(file) == file.size();
}

inline bool writeMonoWav(const QString &path, const std::vector<float> &samples, int sampleRate = 16000)
{
    return writeWav(path, sampleRate, 1, static_cast<qint64>(samples.size()),
                    [&samples](int, qint64 i) { return samples[static_cast<size_t>(i)]; });
}

} // namespace sayloom::testing
