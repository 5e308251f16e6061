#include "speech/GgmlModelFile.h"

#include "speech/TranscriptionError.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <cstring>

namespace sayloom::GgmlModelFile {

namespace {

constexpr quint32 ggmlMagic = 0x67676d6c;

bool within(qint32 value, qint32 low, qint32 high)
{
    return value >= low && value <= high;
}

template <size_t N>
bool readIntegers(QFile &file, std::array<qint32, N> &values)
{
    const QByteArray bytes = file.read(static_cast<qint64>(N * sizeof(qint32)));
    if (bytes.size() != static_cast<qsizetype>(N * sizeof(qint32)))
        return false;
    std::memcpy(values.data(), bytes.constData(), N * sizeof(qint32));   // the files are little-endian
    return true;
}

bool isWhisperHeader(QFile &file)
{
    // n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer, n_text_ctx, n_text_state,
    // n_text_head, n_text_layer, n_mels, ftype; then the mel filter bank's n_mel and n_fft.
    std::array<qint32, 13> h{};
    if (!readIntegers(file, h))
        return false;
    constexpr qint32 big = 1 << 16;
    return within(h[0], 1, 1 << 20) && within(h[1], 1, big) && within(h[2], 1, big) && within(h[3], 1, 1024)
        && within(h[4], 1, 1024) && within(h[5], 1, big) && within(h[6], 1, big) && within(h[7], 1, 1024)
        && within(h[8], 1, 1024) && (h[9] == 80 || h[9] == 128) && within(h[10], 0, 1 << 20)
        && h[11] == h[9] && within(h[12], 1, 1 << 14);
}

bool isParakeetHeader(QFile &file)
{
    // n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer, n_mels, ftype, n_fft,
    // subsampling_factor, n_subsampling_channels, n_conv_kernel, n_pred_dim, n_pred_layers,
    // n_tdt_durations, n_max_tokens; then the filter bank's n_mels and frequency count.
    std::array<qint32, 17> h{};
    if (!readIntegers(file, h))
        return false;
    constexpr qint32 big = 1 << 16;
    return within(h[0], 1, 1 << 20) && within(h[1], 1, 1 << 24) && within(h[2], 1, big) && within(h[3], 1, 1024)
        && within(h[4], 1, 1024) && within(h[5], 1, 512) && within(h[6], 0, 1 << 20) && within(h[7], 2, big)
        && within(h[8], 1, 64) && within(h[9], 1, big) && within(h[10], 1, 1024) && within(h[11], 1, big)
        && within(h[12], 1, 64) && within(h[13], 1, 64) && within(h[14], 1, 1 << 20) && h[15] == h[5]
        && h[16] == h[7] / 2 + 1;
}

} // namespace

void checkHeader(const QString &path, Kind kind)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        throw TranscriptionError::modelMissing(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TranscriptionError::modelMissing(path);
    quint32 magic = 0;
    const bool magicRead = file.read(reinterpret_cast<char *>(&magic), sizeof magic) == sizeof magic;
    const bool valid = magicRead && magic == ggmlMagic
        && (kind == Kind::whisper ? isWhisperHeader(file) : isParakeetHeader(file));
    if (!valid)
        throw TranscriptionError::modelWrongFormat(path, kind == Kind::whisper ? QStringLiteral("Whisper")
                                                                               : QStringLiteral("Parakeet"));
}

} // namespace sayloom::GgmlModelFile
