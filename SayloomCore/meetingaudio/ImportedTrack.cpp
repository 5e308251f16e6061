#include "meetingaudio/ImportedTrack.h"

#include "audio/AacEncoderSettings.h"
#include "audio/AudioFileReader.h"
#include "audio/AudioTrackWriter.h"
#include "meetingaudio/MediaSource.h"
#include "records/Meeting.h"
#include "speech/ASRGuards.h"
#include "store/ModelContext.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace sayloom {

MeetingImportError::MeetingImportError(Kind kind, QString message, QString title, QUuid id)
    : Error(std::move(message)), m_kind(kind), m_title(std::move(title)), m_id(id)
{
}

MeetingImportError MeetingImportError::duplicate(const QString &title, const QUuid &id)
{
    return MeetingImportError(Kind::duplicate, u"Эта запись уже импортирована — «"_s + title + u"»."_s, title, id);
}

MeetingImportError MeetingImportError::failed(const QString &detail)
{
    return MeetingImportError(Kind::failed, u"Не удалось импортировать запись: "_s + detail);
}

MeetingImportError MeetingImportError::noAudioTrack()
{
    return MeetingImportError(Kind::noAudioTrack, u"В этом файле нет звука, который можно расшифровать."_s);
}

MeetingImportError MeetingImportError::noSpeech()
{
    return MeetingImportError(Kind::noSpeech, u"В файле не найдено речи — только тишина."_s);
}

namespace {

// The source's own failures: unreadable or soundless input is a file without a usable track.
[[noreturn]] void rethrowAsImportError(const MediaError &error)
{
    if (error.kind() == MediaError::Kind::failed)
        throw MeetingImportError::failed(error.detail());
    throw MeetingImportError::noAudioTrack();
}

Date startDateOf(const MediaSource &source, const QString &path)
{
    if (const std::optional<Date> created = source.creationTime())
        return *created;
    const QDateTime modified = QFileInfo(path).lastModified();
    if (modified.isValid())
        return Date::fromDateTime(modified);
    return Date::now();
}

// Any other codec decoded and encoded as AAC once.
void encodeTrack(MediaSource &source, const QString &destination, double duration, const ImportedTrack::Progress &progress)
{
    MediaDecoder decoder(source);
    const double rate = aacEncodeSampleRate(decoder.sampleRate());
    AudioTrackWriter::Settings settings;
    settings.sampleRate = int(rate);
    settings.channels = decoder.channels();
    settings.bitRate = aacEncodeBitRate(ImportedTrack::preparedBitRate, decoder.channels(), rate);
    settings.fragmentSeconds = 0;
    try {
        AudioTrackWriter writer(destination, AudioTrackWriter::Format{decoder.sampleRate(), decoder.channels()}, settings);
        std::vector<float> samples;
        int64_t blocks = 0;
        while (decoder.read(samples)) {
            writer.write(samples.data(), int64_t(samples.size()) / decoder.channels());
            samples.clear();
            if (progress && duration > 0 && (++blocks & 63) == 0)
                progress(std::clamp(writer.secondsWritten() / duration, 0.0, 0.999));
        }
        writer.finish();
    } catch (const AudioTrackWriterError &error) {
        throw MeetingImportError::failed(error.message());
    }
}

struct Check {
    double duration = 0;
    bool silent = true;
};

// Reads the written track back whole: its length as it decodes, and whether anything is audible.
std::optional<Check> checkWritten(const QString &path, const CancellationToken &token)
{
    try {
        AudioBlockReader reader(path);
        Check check;
        std::vector<float> mono;
        int64_t frames = 0;
        while (reader.read(mono)) {
            frames += int64_t(mono.size());
            if (check.silent && !ASRGuards::isSilent(mono))
                check.silent = false;
            if ((frames & 0xFFFF) < int64_t(mono.size()))
                token.throwIfCancelled();
        }
        if (frames == 0 || reader.sampleRate() <= 0)
            return std::nullopt;
        check.duration = double(frames) / reader.sampleRate();
        return check;
    } catch (const AudioFileError &) {
        return std::nullopt;
    }
}

} // namespace

ImportedTrack::Inspection ImportedTrack::inspect(const QString &source, const CancellationToken &token)
{
    try {
        MediaSource file(source, token);
        const double duration = file.measuredDuration();
        if (!(duration > 0) || !std::isfinite(duration))
            throw MeetingImportError::noAudioTrack();
        return Inspection{importKey(source, duration, token), startDateOf(file, source), duration};
    } catch (const MediaError &error) {
        rethrowAsImportError(error);
    }
}

QString ImportedTrack::importKey(const QString &source, double seconds, const CancellationToken &token)
{
    const QFileInfo info(source);
    const qint64 size = info.exists() ? info.size() : 0;
    // The whole file: two recordings may share their size, length and a long silent start.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QFile file(source);
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (;;) {
            const qint64 read = file.read(chunk.data(), chunk.size());
            if (read <= 0)
                break;
            hash.addData(QByteArrayView(chunk.constData(), read));
            token.throwIfCancelled();
        }
    }
    const QString hex = QString::fromLatin1(hash.result().toHex()).left(32);
    return QString::number(size) + u'-' + QString::number(std::llround(seconds)) + u'-' + hex;
}

std::optional<Meeting> ImportedTrack::existingMeeting(const QString &key, ModelContext &context)
{
    if (key.isEmpty())
        return std::nullopt;
    try {
        FetchDescriptor<Meeting> descriptor;
        descriptor.predicate = Predicate::equal(u"importedSourceKey"_s, Value(key));
        descriptor.fetchLimit = 1;
        const QList<Meeting> found = context.fetch(descriptor);
        if (!found.isEmpty())
            return found.first();
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

ImportedTrack::Stored ImportedTrack::storeTrack(const QString &source, const QString &recordingsRoot,
                                                const QString &folderName, bool allowSilent, const Progress &progress,
                                                const CancellationToken &token)
{
    const QString staging = QDir(recordingsRoot).filePath(u".import-"_s + folderName);
    const QString final = QDir(recordingsRoot).filePath(folderName);
    const QString stagedTrack = QDir(staging).filePath(u"system.m4a"_s);
    bool created = false;
    try {
        double duration = 0;
        {
            MediaSource file(source, token);
            duration = file.measuredDuration();
        }
        if (!(duration > 0))
            throw MeetingImportError::noAudioTrack();
        // The duration pass may have read the stream to its end.
        MediaSource fresh(source, token);
        if (!QDir().mkpath(staging))
            throw SimpleError(u"Не удалось создать папку записи "_s + staging + u'.');
        created = true;
        if (fresh.isAacLowComplexity())
            copyAudioStream(fresh, stagedTrack, std::nullopt, progress);
        else
            encodeTrack(fresh, stagedTrack, duration, progress);
        token.throwIfCancelled();
        const std::optional<Check> check = checkWritten(stagedTrack, token);
        // A track that does not read back is a failure of its own, not a silent recording.
        if (!check)
            throw MeetingImportError::failed(u"подготовленный файл не читается"_s);
        if (check->silent && !allowSilent)
            throw MeetingImportError::noSpeech();
        token.throwIfCancelled();
        if (QFileInfo::exists(final) || !QDir().rename(staging, final))
            throw SimpleError(u"Не удалось переместить папку записи в "_s + final + u'.');
        if (progress)
            progress(1.0);
        return Stored{QDir(final).filePath(u"system.m4a"_s), check->duration};
    } catch (const MediaError &error) {
        if (created)
            QDir(staging).removeRecursively();
        rethrowAsImportError(error);
    } catch (...) {
        if (created)
            QDir(staging).removeRecursively();
        throw;
    }
}

} // namespace sayloom
