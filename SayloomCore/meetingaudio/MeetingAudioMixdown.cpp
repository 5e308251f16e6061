#include "meetingaudio/MeetingAudioMixdown.h"

#include "audio/AacEncoderSettings.h"
#include "audio/AudioFileReader.h"
#include "audio/AudioTrackWriter.h"
#include "meetingaudio/MediaSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace sayloom {

MixError MixError::exportFailed(const QString &detail)
{
    return MixError(Kind::exportFailed, u"Не удалось собрать аудиофайл встречи: "_s + detail);
}

MixError MixError::noAudio()
{
    return MixError(Kind::noAudio, u"У этой встречи нет звуковых дорожек для выгрузки."_s);
}

MixError MixError::verifyFailed()
{
    return MixError(Kind::verifyFailed, u"Собранный аудиофайл не открывается — выгрузка отменена."_s);
}

QString MixError::damagedTrackText()
{
    return u"аудио не читается — запись повреждена (обычно приложение или компьютер завершились во время звонка)."_s;
}

namespace {

MediaTags tagsOf(const MeetingAudioMixdown::Metadata &metadata)
{
    return MediaTags{metadata.title.trimmed(), metadata.date, metadata.participants.join(u", "_s)};
}

// A scratch file beside the destination, hidden, removed when the work ends.
class ScratchFile {
public:
    explicit ScratchFile(const QString &destination)
        : m_path(QFileInfo(destination).absoluteDir().filePath(
              u".sayloom-mix-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".m4a"_s))
    {
    }
    ~ScratchFile() { QFile::remove(m_path); }
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

struct OpenSource {
    std::unique_ptr<MediaSource> file;
    std::unique_ptr<MediaDecoder> decoder;
    std::optional<MicEchoGate> gate;
    std::vector<float> pending;     // decoded, not yet mixed
    bool ended = false;
};

void encodeTo(const QList<MeetingAudioMixdown::MixSource> &sources, const QString &path, long long bitRate,
              const MeetingAudioMixdown::Progress &progress, const CancellationToken &token)
{
    std::vector<OpenSource> open;
    double duration = 0;
    int highestRate = 0;
    int widest = 0;
    for (const MeetingAudioMixdown::MixSource &source : sources) {
        try {
            auto file = std::make_unique<MediaSource>(source.path, token);
            const double length = file->statedDuration().value_or(0);
            if (!(length > 0))
                continue;
            duration = std::max(duration, length);
            highestRate = std::max(highestRate, file->sampleRate());
            widest = std::max(widest, file->channels());
            OpenSource entry;
            entry.file = std::move(file);
            entry.gate = source.gate;
            open.push_back(std::move(entry));
        } catch (const MediaError &) {
            // A track that does not read is left out of the mix.
        }
    }
    if (open.empty())
        throw MixError::exportFailed(MixError::damagedTrackText());

    const int rate = int(aacEncodeSampleRate(highestRate > 0 ? highestRate : 48000));
    const int channels = open.size() >= 2 ? 2 : (widest <= 0 ? 2 : std::min(widest, 2));
    const bool mixed = open.size() >= 2;
    for (OpenSource &source : open) {
        try {
            source.decoder = std::make_unique<MediaDecoder>(*source.file, rate, channels);
        } catch (const MediaError &error) {
            throw MixError::exportFailed(error.detail());
        }
    }

    AudioTrackWriter::Settings settings;
    settings.sampleRate = rate;
    settings.channels = channels;
    settings.bitRate = aacEncodeBitRate(bitRate, channels, rate);
    settings.fragmentSeconds = 0;
    try {
        AudioTrackWriter writer(path, AudioTrackWriter::Format{rate, channels}, settings);
        constexpr size_t block = 4096;
        std::vector<float> mix;
        int64_t written = 0;
        double reported = 0;
        for (;;) {
            token.throwIfCancelled();
            bool anyLeft = false;
            for (OpenSource &source : open) {
                while (!source.ended && source.pending.size() < block * size_t(channels)) {
                    if (!source.decoder->read(source.pending))
                        source.ended = true;
                }
                anyLeft = anyLeft || !source.pending.empty();
            }
            if (!anyLeft)
                break;
            size_t frames = 0;
            for (const OpenSource &source : open)
                frames = std::max(frames, std::min(block, source.pending.size() / size_t(channels)));
            mix.assign(frames * size_t(channels), 0.0f);
            for (OpenSource &source : open) {
                const size_t own = std::min(frames, source.pending.size() / size_t(channels));
                for (size_t frame = 0; frame < own; ++frame) {
                    float gain = mixed ? MeetingAudioMixdown::mixGain : 1.0f;
                    if (mixed && source.gate)
                        gain = MeetingAudioMixdown::gatedGain(source.gate->ramps(), double(written + int64_t(frame)) / rate);
                    for (int channel = 0; channel < channels; ++channel)
                        mix[frame * size_t(channels) + size_t(channel)] +=
                            gain * source.pending[frame * size_t(channels) + size_t(channel)];
                }
                source.pending.erase(source.pending.begin(), source.pending.begin() + ptrdiff_t(own * size_t(channels)));
            }
            writer.write(mix.data(), int64_t(frames));
            written += int64_t(frames);
            if (progress && duration > 0) {
                const double fraction = std::clamp(double(written) / rate / duration, 0.0, 0.999);
                if (fraction - reported >= 0.005) {
                    reported = fraction;
                    progress(fraction);
                }
            }
        }
        writer.finish();
    } catch (const AudioTrackWriterError &error) {
        throw MixError::exportFailed(error.message());
    } catch (const MediaError &error) {
        throw MixError::exportFailed(error.detail());
    }
}

// Adds the tags by copying the encoded packets once more (the writer has no tags of its own).
void copyWithTags(const QString &from, const QString &to, const std::optional<MeetingAudioMixdown::Metadata> &metadata,
                  const MeetingAudioMixdown::Progress &progress, const CancellationToken &token)
{
    try {
        MediaSource source(from, token);
        std::optional<MediaTags> tags;
        if (metadata)
            tags = tagsOf(*metadata);
        copyAudioStream(source, to, tags, progress);
    } catch (const MediaError &error) {
        throw MixError::exportFailed(error.kind() == MediaError::Kind::failed ? error.detail() : MixError::damagedTrackText());
    }
}

bool opensAgain(const QString &path)
{
    try {
        AudioBlockReader reader(path);
        std::vector<float> mono;
        return reader.read(mono);
    } catch (const AudioFileError &) {
        return false;
    }
}

} // namespace

float MeetingAudioMixdown::gatedGain(const QList<MicEchoGate::Ramp> &ramps, double seconds)
{
    float volume = 0;
    for (const MicEchoGate::Ramp &ramp : ramps) {
        if (seconds < ramp.start)
            break;
        if (ramp.duration > 0 && seconds < ramp.start + ramp.duration) {
            const double through = (seconds - ramp.start) / ramp.duration;
            volume = float(ramp.from + (ramp.to - ramp.from) * through);
            break;
        }
        volume = ramp.to;
    }
    return volume * mixGain;
}

void MeetingAudioMixdown::encode(const QList<MixSource> &sources, const QString &destination,
                                 const std::optional<Metadata> &metadata, long long bitRate, const Progress &progress,
                                 const CancellationToken &token)
{
    QFile::remove(destination);
    try {
        if (!metadata) {
            encodeTo(sources, destination, bitRate, progress, token);
        } else {
            const ScratchFile scratch(destination);
            encodeTo(sources, scratch.path(), bitRate, progress, token);
            copyWithTags(scratch.path(), destination, metadata, {}, token);
        }
    } catch (...) {
        QFile::remove(destination);
        throw;
    }
    if (progress)
        progress(1.0);
}

void MeetingAudioMixdown::exportMeeting(const std::optional<QString> &mic, const std::optional<QString> &system,
                                        const QString &destination, const std::optional<Metadata> &metadata,
                                        const std::optional<MicEchoGate> &micGate, const Progress &progress,
                                        const CancellationToken &token)
{
    QList<MixSource> sources;
    if (mic && QFileInfo(*mic).isFile())
        sources.append(MixSource{*mic, std::nullopt});
    if (system && QFileInfo(*system).isFile())
        sources.append(MixSource{*system, std::nullopt});
    if (sources.isEmpty())
        throw MixError::noAudio();

    bool copied = false;
    if (sources.size() == 1 && QFileInfo(sources.first().path).suffix().toLower() == u"m4a"_s) {
        try {
            MediaSource source(sources.first().path, token);
            if (!(source.statedDuration().value_or(0) > 0))
                throw MixError::exportFailed(MixError::damagedTrackText());
            if (source.isAacLowComplexity()) {
                QFile::remove(destination);
                std::optional<MediaTags> tags;
                if (metadata)
                    tags = tagsOf(*metadata);
                try {
                    copyAudioStream(source, destination, tags, progress);
                } catch (...) {
                    QFile::remove(destination);
                    throw;
                }
                copied = true;
                if (progress)
                    progress(1.0);
            }
        } catch (const MediaError &error) {
            throw MixError::exportFailed(error.kind() == MediaError::Kind::failed ? error.detail()
                                                                                  : MixError::damagedTrackText());
        }
    }
    if (!copied) {
        // The gate shapes the microphone only where the other side is heard as well.
        if (micGate && sources.size() == 2 && mic && sources.first().path == *mic)
            sources.first().gate = micGate;
        encode(sources, destination, metadata, exportBitRate, progress, token);
    }
    if (!opensAgain(destination)) {
        QFile::remove(destination);
        throw MixError::verifyFailed();
    }
}

} // namespace sayloom
