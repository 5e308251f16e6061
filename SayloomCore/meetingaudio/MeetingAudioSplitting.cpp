#include "meetingaudio/MeetingAudioSplitting.h"

#include "audio/AacEncoderSettings.h"
#include "audio/AudioTrackWriter.h"
#include "meetingaudio/MediaSource.h"
#include "meetingaudio/MeetingAudioConcatenator.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom {

SplitError SplitError::noAudio()
{
    return SplitError(Kind::noAudio, u"У встречи нет звуковых дорожек для разделения."_s);
}

SplitError SplitError::verifyFailed()
{
    return SplitError(Kind::verifyFailed, u"Разрезанный аудиофайл не открывается — разделение отменено."_s);
}

SplitError SplitError::exportFailed(const QString &detail)
{
    return SplitError(Kind::exportFailed, u"Не удалось разрезать аудиофайл: "_s + detail);
}

namespace {

constexpr int timescale = 48000;

struct Planned {
    QString source;
    int64_t startTicks = 0;
    int64_t lengthTicks = 0;
    QString fileName;
    int slot = 0;
};

// Writes [start, start + length) of the source's audio (1/48000 s ticks) as one AAC track. Answers
// false when the source has no audio to read.
bool writeRange(const Planned &piece, const QString &destination, long long bitRate,
                const std::function<void(double)> &progress, const CancellationToken &token)
{
    std::unique_ptr<MediaSource> source;
    try {
        source = std::make_unique<MediaSource>(piece.source, token);
    } catch (const MediaError &) {
        return false;
    }
    const int rate = int(aacEncodeSampleRate(source->sampleRate() > 0 ? source->sampleRate() : 48000));
    const int channels = source->channels() <= 0 ? 2 : std::min(source->channels(), 2);
    AudioTrackWriter::Settings settings;
    settings.sampleRate = rate;
    settings.channels = channels;
    settings.bitRate = aacEncodeBitRate(bitRate, channels, rate);
    settings.fragmentSeconds = 0;
    const int64_t skip = piece.startTicks * rate / timescale;
    const int64_t wanted = (piece.startTicks + piece.lengthTicks) * rate / timescale - skip;
    try {
        MediaDecoder decoder(*source, rate, channels);
        AudioTrackWriter writer(destination, AudioTrackWriter::Format{rate, channels}, settings);
        std::vector<float> samples;
        int64_t position = 0;   // frames decoded so far
        while (writer.framesWritten() < wanted && decoder.read(samples)) {
            const int64_t frames = int64_t(samples.size()) / channels;
            const int64_t from = std::clamp<int64_t>(skip - position, 0, frames);
            const int64_t take = std::min(frames - from, wanted - writer.framesWritten());
            if (take > 0)
                writer.write(samples.data() + from * channels, take);
            position += frames;
            samples.clear();
            token.throwIfCancelled();
            if (progress && wanted > 0)
                progress(std::clamp(double(writer.framesWritten()) / double(wanted), 0.0, 1.0));
        }
        writer.finish();
    } catch (const AudioTrackWriterError &error) {
        QFile::remove(destination);
        throw SplitError::exportFailed(error.message());
    } catch (const MediaError &error) {
        QFile::remove(destination);
        throw SplitError::exportFailed(error.detail());
    } catch (...) {
        QFile::remove(destination);
        throw;
    }
    return true;
}

} // namespace

MeetingAudioSplitting::Output MeetingAudioSplitting::split(const std::optional<QString> &mic,
                                                           const std::optional<QString> &system, double cutSeconds,
                                                           const QString &folder,
                                                           const std::function<void(double)> &progress,
                                                           const CancellationToken &token)
{
    if (!QDir().mkpath(folder))
        throw SimpleError(u"Не удалось создать папку "_s + folder + u'.');
    const double cut = std::isfinite(cutSeconds) && cutSeconds > 0 ? cutSeconds : 0;
    const int64_t cutTicks = std::llround(cut * timescale);
    const double micLength = MeetingAudioConcatenator::realDuration(mic, token);
    const double systemLength = MeetingAudioConcatenator::realDuration(system, token);
    if (!(micLength > 0) && !(systemLength > 0))
        throw SplitError::noAudio();

    QList<Planned> plan;
    const auto planTrack = [&](const std::optional<QString> &path, double length, const QString &name, int headSlot) {
        if (!path || !(length > 0))
            return;
        const int64_t end = std::llround(length * timescale);
        const int64_t head = std::min(cutTicks, end);
        if (head > 0)
            plan.append(Planned{*path, 0, head, name + u".head.m4a"_s, headSlot});
        if (cutTicks < end)
            plan.append(Planned{*path, cutTicks, end - cutTicks, name + u".tail.m4a"_s, headSlot + 1});
    };
    planTrack(mic, micLength, u"mic"_s, 0);
    planTrack(system, systemLength, u"system"_s, 2);
    if (plan.isEmpty())
        throw SplitError::noAudio();

    std::array<std::optional<QString>, 4> slots;
    for (qsizetype i = 0; i < plan.size(); ++i) {
        const Planned &piece = plan[i];
        const QString destination = QDir(folder).filePath(piece.fileName);
        std::function<void(double)> wrapper;
        if (progress) {
            const double count = double(plan.size());
            wrapper = [progress, i, count](double fraction) {
                progress(std::min(0.999, (double(i) + std::clamp(fraction, 0.0, 1.0)) / count));
            };
        }
        if (writeRange(piece, destination, piece.slot < 2 ? micBitRate : systemBitRate, wrapper, token))
            slots[size_t(piece.slot)] = destination;
    }
    // Nothing written is no split.
    if (std::none_of(slots.begin(), slots.end(), [](const auto &slot) { return slot.has_value(); }))
        throw SplitError::noAudio();
    if (progress)
        progress(1.0);
    Output output;
    const auto measure = [&token](const std::optional<QString> &path) {
        if (!path)
            return 0.0;
        const double length = MeetingAudioConcatenator::realDuration(path, token);
        if (!(length > 0))
            throw SplitError::verifyFailed();
        return length;
    };
    output.head.half = MeetingAudioSplitter::Half{slots[0], slots[2]};
    output.tail.half = MeetingAudioSplitter::Half{slots[1], slots[3]};
    output.head.micReal = measure(slots[0]);
    output.head.systemReal = measure(slots[2]);
    output.tail.micReal = measure(slots[1]);
    output.tail.systemReal = measure(slots[3]);
    return output;
}

} // namespace sayloom
