#include "meetingaudio/RecordingImporter.h"

#include "appstate/MeetingTitles.h"
#include "audio/AudioFileReader.h"
#include "foundation/Actor.h"
#include "foundation/Log.h"
#include "records/RecordPaths.h"
#include "storage/StoreHealth.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

// The speech check of an adoption reads a whole track; it runs away from the main thread.
Actor &speechCheckWorker()
{
    static Actor worker(u"recording-adoption"_s);
    return worker;
}

// The folder names the archive's meetings use; a failed read counts as an empty archive.
QSet<QString> adoptedFolders(ModelContext &context)
{
    QSet<QString> names;
    try {
        for (const Meeting &meeting : context.fetch(FetchDescriptor<Meeting>()))
            if (const std::optional<QString> folder = meeting.audioFolder())
                names.insert(*folder);
    } catch (const std::exception &) {
    }
    return names;
}

// The non-hidden folders directly inside `folder`, in no particular order.
QFileInfoList subfolders(const QString &folder)
{
    return QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
}

void reportSaveFailure(const std::exception &error, const QString &what)
{
    Log::write(u"Sayloom", QString(u"❌ сохранение не удалось ("_s + what + u"): "_s + QString::fromUtf8(error.what())));
    StoreHealth::shared().recordSaveFailure(error, what);
}

// What one batch-imported folder changed on disk, so that a failed save can take it back.
struct LinkedFolder {
    QString path;
    bool createdFolder = false;
    QStringList links;

    void undo() const
    {
        for (const QString &link : links)
            QFile::remove(link);
        if (createdFolder)
            QDir().rmdir(path);
    }
};

} // namespace

const QStringList &RecordingImporter::trackNames()
{
    static const QStringList names{u"system.m4a"_s, u"mic.m4a"_s, u"mic.caf"_s};
    return names;
}

QString RecordingImporter::Outcome::importedStatus()
{
    return u"импортирована"_s;
}

bool RecordingImporter::Outcome::failed() const
{
    return status.startsWith(u"не импортирована"_s);
}

RecordingImporter::AdoptError::AdoptError(Kind kind, QString payload, QString message)
    : Error(std::move(message)), m_kind(kind), m_payload(std::move(payload))
{
}

RecordingImporter::AdoptError RecordingImporter::AdoptError::unknownFolder(const QString &name)
{
    return AdoptError(Kind::unknownFolder, name, u"Папки записи «"_s + name + u"» нет в архиве."_s);
}

RecordingImporter::AdoptError RecordingImporter::AdoptError::alreadyAdopted(const QString &title)
{
    return AdoptError(Kind::alreadyAdopted, title, u"Эта папка уже принадлежит встрече «"_s + title + u"»."_s);
}

RecordingImporter::AdoptError RecordingImporter::AdoptError::noAudio()
{
    return AdoptError(Kind::noAudio, {},
                      u"В папке нет аудио, которое стоит возвращать (ни читаемой дорожки, ни файла ощутимого размера)."_s);
}

RecordingImporter::AdoptError RecordingImporter::AdoptError::stillWriting()
{
    return AdoptError(Kind::stillWriting, {}, u"В эту папку прямо сейчас идёт запись — дождитесь конца звонка."_s);
}

RecordingImporter::AdoptError RecordingImporter::AdoptError::noSpeech()
{
    return AdoptError(Kind::noSpeech, {}, u"В записи не найдено речи. Если она всё же нужна, повторите с --force."_s);
}

double RecordingImporter::audioDuration(const QString &file)
{
    try {
        const double seconds = AudioFileReader::duration(file);
        return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    } catch (const std::exception &) {
        return 0;
    }
}

bool RecordingImporter::audioFileIsSilent(const QString &file)
{
    bool audible = false;
    try {
        AudioFileReader::readBlocks(file, 4096, [&audible](const float *interleaved, int frames, int channels) {
            const qint64 count = qint64(frames) * channels;
            for (qint64 i = 0; i < count; ++i) {
                if (std::fabs(interleaved[i]) >= 0.001f) {
                    audible = true;
                    return false;
                }
            }
            return true;
        });
    } catch (const std::exception &) {
        return true;
    }
    return !audible;
}

std::optional<RecordingImporter::FolderAudio> RecordingImporter::inspectFolder(const QString &folder, Date now)
{
    FolderAudio audio;
    std::optional<Date> newest;
    bool anyTrack = false;
    for (const QString &name : trackNames()) {
        const QFileInfo track(QDir(folder).filePath(name));
        if (!track.exists())
            continue;
        anyTrack = true;
        const double seconds = audioDuration(track.filePath());
        // A tie keeps the earlier name: the system track before the microphone's.
        if (seconds > audio.duration) {
            audio.duration = seconds;
            audio.longest = track.filePath();
        }
        audio.bytes += track.size();
        const QDateTime modified = track.lastModified();
        if (modified.isValid()) {
            const Date date = Date::fromDateTime(modified);
            if (!newest || date.secondsSince1970() > newest->secondsSince1970())
                newest = date;
        }
    }
    if (!anyTrack)
        return std::nullopt;
    audio.finishedAt = newest.value_or(now);
    return audio;
}

QList<RecordingImporter::Orphan> RecordingImporter::orphans(const QString &recordingsRoot, ModelContext &context, Date now)
{
    const QSet<QString> adopted = adoptedFolders(context);
    QList<Orphan> found;
    for (const QFileInfo &entry : subfolders(recordingsRoot)) {
        const QString name = entry.fileName();
        if (adopted.contains(name))
            continue;
        const std::optional<FolderAudio> audio = inspectFolder(entry.filePath(), now);
        if (!audio || now.secondsSince(audio->finishedAt) < stillWritingSeconds)
            continue;
        found.append(Orphan{name, audio->bytes, audio->duration, audio->finishedAt});
    }
    std::stable_sort(found.begin(), found.end(), [](const Orphan &a, const Orphan &b) {
        return a.finishedAt.secondsSince1970() > b.finishedAt.secondsSince1970();
    });
    return found;
}

QCoro::Task<Meeting> RecordingImporter::adopt(QString name, QString recordingsRoot, ModelContext &context, bool force,
                                              Date now)
{
    // The name comes from the command line: only a folder directly inside the recordings root.
    const std::optional<QString> folder = RecordPaths::child(recordingsRoot, name);
    if (!folder || !QFileInfo(*folder).isDir())
        throw AdoptError::unknownFolder(name);
    try {
        for (const Meeting &meeting : context.fetch(FetchDescriptor<Meeting>()))
            if (meeting.audioFolder() == name)
                throw AdoptError::alreadyAdopted(meeting.title());
    } catch (const AdoptError &) {
        throw;
    } catch (const std::exception &) {
    }
    const std::optional<FolderAudio> audio = inspectFolder(*folder, now);
    if (!audio)
        throw AdoptError::noAudio();
    if (now.secondsSince(audio->finishedAt) < stillWritingSeconds)
        throw AdoptError::stillWriting();

    std::optional<Meeting> meeting;
    if (audio->longest) {
        if (!force) {
            const QString track = *audio->longest;
            auto check = [track] { return audioFileIsSilent(track); };
            const bool silent = co_await speechCheckWorker().run(check);
            if (silent)
                throw AdoptError::noSpeech();
        }
        const Date start = audio->finishedAt.addingSeconds(-audio->duration);
        meeting.emplace(QUuid::createUuid(), MeetingTitles::defaultMeetingTitle(start), start, audio->duration,
                        u"processing"_s, name);
    } else {
        if (audio->bytes < smallestUndecodableBytes)
            throw AdoptError::noAudio();
        const Date start = audio->finishedAt;
        meeting.emplace(QUuid::createUuid(), MeetingTitles::defaultMeetingTitle(start), start, 0.0, u"recorded"_s, name);
        meeting->setRecordingInterrupted(true);
        meeting->setRecordingRecoverable(true);
    }
    context.insert(*meeting);
    try {
        context.save();
    } catch (const std::exception &error) {
        context.remove(*meeting);
        reportSaveFailure(error, u"возврат папки записи "_s + name);
        throw;
    }
    co_return *meeting;
}

QString RecordingImporter::importTitle(Date start)
{
    static const QLocale russian(QLocale::Russian, QLocale::Russia);
    return u"Импорт · "_s + russian.toString(start.toDateTime().toLocalTime(), u"d MMMM yyyy 'г.', HH:mm"_s);
}

QList<RecordingImporter::Outcome> RecordingImporter::importFolders(const QString &source, const QString &recordingsRoot,
                                                                   ModelContext &context, Date now)
{
    QDir().mkpath(recordingsRoot);
    const QSet<QString> adopted = adoptedFolders(context);
    QFileInfoList folders = subfolders(source);
    std::sort(folders.begin(), folders.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.fileName() < b.fileName(); });

    QList<Outcome> outcomes;
    QList<Meeting> created;
    QList<LinkedFolder> changes;
    const QString none = u"—"_s;
    for (const QFileInfo &entry : folders) {
        const QString name = entry.fileName();
        const QDir from(entry.filePath());
        const QString systemTrack = from.filePath(trackNames().first());
        if (!QFileInfo::exists(systemTrack)) {
            outcomes.append({name, none, u"пропущена (нет system.m4a)"_s});
            continue;
        }
        if (adopted.contains(name)) {
            outcomes.append({name, none, u"пропущена (уже есть)"_s});
            continue;
        }
        LinkedFolder change;
        change.path = QDir(recordingsRoot).filePath(name);
        change.createdFolder = !QFileInfo(change.path).isDir();
        if (change.createdFolder && !QDir().mkpath(change.path)) {
            outcomes.append({name, none, u"не импортирована: не удалось создать папку "_s + change.path});
            continue;
        }
        std::optional<QString> failure;
        for (const QString &track : trackNames()) {
            const QString target = from.filePath(track);
            const QString link = QDir(change.path).filePath(track);
            // An existing file is never replaced; a dangling link counts as existing too.
            if (!QFileInfo::exists(target) || QFileInfo(link).exists() || QFileInfo(link).isSymLink())
                continue;
            if (!QFile::link(QFileInfo(target).absoluteFilePath(), link)) {
                failure = u"не удалось создать ссылку "_s + link;
                break;
            }
            change.links.append(link);
        }
        if (failure) {
            change.undo();
            outcomes.append({name, none, u"не импортирована: "_s + *failure});
            continue;
        }
        const QDateTime modified = QFileInfo(systemTrack).lastModified();
        const Date start = modified.isValid() ? Date::fromDateTime(modified) : now;
        const QString title = importTitle(start);
        Meeting meeting(QUuid::createUuid(), title, start, audioDuration(systemTrack), u"recorded"_s, name);
        context.insert(meeting);
        created.append(meeting);
        changes.append(change);
        outcomes.append({name, title, Outcome::importedStatus()});
    }
    if (created.isEmpty())
        return outcomes;
    try {
        context.save();
    } catch (const std::exception &error) {
        for (const Meeting &meeting : created)
            context.remove(meeting);
        for (const LinkedFolder &change : changes)
            change.undo();
        reportSaveFailure(error, u"импорт папок записи из "_s + source);
        throw;
    }
    return outcomes;
}

} // namespace sayloom
