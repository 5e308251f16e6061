#include "meetingaudio/MeetingAudioConcatenator.h"

#include "audio/AacEncoderSettings.h"
#include "audio/AudioFileReader.h"
#include "audio/AudioTrackWriter.h"
#include "meetingaudio/MediaSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom {

ConcatError ConcatError::noAudio()
{
    return ConcatError(Kind::noAudio, u"Ни в одной встрече нет звуковых дорожек для объединения."_s);
}

ConcatError ConcatError::verifyFailed()
{
    return ConcatError(Kind::verifyFailed, u"Собранный аудиофайл не открывается — объединение отменено."_s);
}

ConcatError ConcatError::exportFailed(const QString &detail)
{
    return ConcatError(Kind::exportFailed, u"Не удалось собрать общий аудиофайл: "_s + detail);
}

namespace {

constexpr int timescale = 48000;

struct Piece {
    std::optional<QString> path;   // none, or a track whose length is 0: silence only
    int64_t slotTicks = 0;         // the slot on the timeline, in 1/48000 s
};

// One joined track: each piece's audio up to its slot, then silence to the slot's end.
void writeTrack(const QList<Piece> &pieces, const QString &destination, long long bitRate, double total,
                double progressBase, double progressShare, const std::function<void(double)> &progress,
                const CancellationToken &token)
{
    int rate = 0;
    int channels = 0;
    for (const Piece &piece : pieces) {
        if (!piece.path)
            continue;
        try {
            MediaSource source(*piece.path, token);
            rate = std::max(rate, source.sampleRate());
            channels = std::max(channels, source.channels());
        } catch (const MediaError &) {
        }
    }
    const int outputRate = int(aacEncodeSampleRate(rate > 0 ? rate : 48000));
    const int outputChannels = channels <= 0 ? 2 : std::min(channels, 2);
    AudioTrackWriter::Settings settings;
    settings.sampleRate = outputRate;
    settings.channels = outputChannels;
    settings.bitRate = aacEncodeBitRate(bitRate, outputChannels, outputRate);
    settings.fragmentSeconds = 0;
    try {
        AudioTrackWriter writer(destination, AudioTrackWriter::Format{outputRate, outputChannels}, settings);
        int64_t cursorTicks = 0;
        double reported = 0;
        for (const Piece &piece : pieces) {
            // The slot's end in output frames, from the tick cursor, so that rounding never drifts.
            const int64_t slotEnd = (cursorTicks + piece.slotTicks) * outputRate / timescale;
            if (piece.path) {
                try {
                    MediaSource source(*piece.path, token);
                    MediaDecoder decoder(source, outputRate, outputChannels);
                    std::vector<float> samples;
                    while (writer.framesWritten() < slotEnd && decoder.read(samples)) {
                        const int64_t frames = std::min<int64_t>(int64_t(samples.size()) / outputChannels,
                                                                 slotEnd - writer.framesWritten());
                        writer.write(samples.data(), frames);
                        samples.clear();
                        token.throwIfCancelled();
                        if (progress && total > 0) {
                            const double fraction =
                                progressBase + progressShare * std::min(1.0, double(writer.framesWritten()) / outputRate / total);
                            if (fraction - reported >= 0.005) {
                                reported = fraction;
                                progress(std::min(fraction, 0.999));
                            }
                        }
                    }
                } catch (const MediaError &) {
                    // A track that stops reading leaves the rest of its slot silent.
                }
            }
            if (writer.framesWritten() < slotEnd)
                writer.writeSilence(slotEnd - writer.framesWritten());
            cursorTicks += piece.slotTicks;
        }
        writer.finish();
    } catch (const AudioTrackWriterError &error) {
        QFile::remove(destination);
        throw ConcatError::exportFailed(error.message());
    } catch (...) {
        QFile::remove(destination);
        throw;
    }
}

bool opens(const QString &path)
{
    try {
        AudioBlockReader reader(path);
        return true;
    } catch (const AudioFileError &) {
        return false;
    }
}

} // namespace

double MeetingAudioConcatenator::realDuration(const std::optional<QString> &path, const CancellationToken &token)
{
    if (!path || !QFileInfo(*path).isFile())
        return 0;
    try {
        MediaSource source(*path, token);
        const double seconds = source.measuredDuration();
        return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    } catch (const MediaError &) {
        return 0;
    }
}

MeetingAudioConcatenator::Output MeetingAudioConcatenator::concatenate(const QList<Fragment> &fragments,
                                                                      const QString &folder,
                                                                      const std::function<void(double)> &progress,
                                                                      const CancellationToken &token)
{
    if (!QDir().mkpath(folder))
        throw SimpleError(u"Не удалось создать папку "_s + folder + u'.');
    Output output;
    QList<Piece> micPieces;
    QList<Piece> systemPieces;
    bool anyMic = false;
    bool anySystem = false;
    for (const Fragment &fragment : fragments) {
        const double mic = realDuration(fragment.micURL, token);
        const double system = realDuration(fragment.systemURL, token);
        double slot = std::max(mic, system);
        if (!(slot > 0))
            slot = std::isfinite(fragment.fallbackDuration) && fragment.fallbackDuration >= 0 ? fragment.fallbackDuration : 0;
        output.segmentLengths.append(slot);
        output.micRealTotal += mic;
        output.systemRealTotal += system;
        output.timelineTotal += slot;
        const int64_t ticks = std::llround(slot * timescale);
        micPieces.append(Piece{mic > 0 ? fragment.micURL : std::nullopt, ticks});
        systemPieces.append(Piece{system > 0 ? fragment.systemURL : std::nullopt, ticks});
        anyMic = anyMic || mic > 0;
        anySystem = anySystem || system > 0;
    }
    if (!anyMic && !anySystem)
        throw ConcatError::noAudio();
    const double share = anyMic && anySystem ? 0.5 : 1.0;
    if (anyMic) {
        const QString path = QDir(folder).filePath(u"mic.m4a"_s);
        writeTrack(micPieces, path, micBitRate, output.timelineTotal, 0, share, progress, token);
        output.micURL = path;
    }
    if (anySystem) {
        const QString path = QDir(folder).filePath(u"system.m4a"_s);
        writeTrack(systemPieces, path, systemBitRate, output.timelineTotal, anyMic ? 0.5 : 0, share, progress, token);
        output.systemURL = path;
    }
    if (progress)
        progress(1.0);
    for (const std::optional<QString> &written : {output.micURL, output.systemURL}) {
        if (written && !opens(*written))
            throw ConcatError::verifyFailed();
    }
    return output;
}

} // namespace sayloom
