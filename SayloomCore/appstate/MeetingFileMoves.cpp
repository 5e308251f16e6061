#include "MeetingFileMoves.h"

#include "RecordingsFolderEntries.h"
#include "StoreSaving.h"

#include "records/Meeting.h"
#include "records/RecordPaths.h"
#include "storage/LifecycleLog.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

bool entryExists(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Moves `from` to `to` (which must not exist), also across devices.
void moveFile(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.rename(to)) {
        throw MeetingFileMoves::MoveError(u"Не удалось переместить файл «"_s + QFileInfo(from).fileName() + u"» в «"_s + to
                                          + u"»: "_s + source.errorString() + u"."_s);
    }
}

} // namespace

MeetingFileMoves::TrackReplacement MeetingFileMoves::TrackReplacement::begin(const QList<Track> &tracks, const QString &meetingFolder,
                                                                             QStringList removeOnCommit)
{
    TrackReplacement replacement;
    replacement.m_folder = meetingFolder;
    replacement.m_removeOnCommit = std::move(removeOnCommit);
    try {
        for (const Track &track : tracks) {
            if (!track.newFile)
                continue;
            const QString destination = meetingFolder + QLatin1Char('/') + track.fileName;
            if (entryExists(destination)) {
                const QString backup = destination + u".orig"_s;
                RecordingsFolderEntries::remove(backup);
                moveFile(destination, backup);
                replacement.m_replaced.append({destination, backup});
            } else {
                replacement.m_created.append(destination);
            }
            moveFile(*track.newFile, destination);
        }
    } catch (const MoveError &) {
        replacement.rollback();
        throw;
    }
    return replacement;
}

void MeetingFileMoves::TrackReplacement::commit()
{
    for (const auto &[track, backup] : std::as_const(m_replaced))
        RecordingsFolderEntries::remove(backup);
    for (const QString &name : std::as_const(m_removeOnCommit))
        RecordingsFolderEntries::remove(m_folder + QLatin1Char('/') + name);
    m_replaced.clear();
    m_created.clear();
}

void MeetingFileMoves::TrackReplacement::rollback()
{
    for (const QString &created : std::as_const(m_created))
        RecordingsFolderEntries::remove(created);
    for (const auto &[track, backup] : std::as_const(m_replaced)) {
        RecordingsFolderEntries::remove(track);
        QFile::rename(backup, track);
    }
    m_replaced.clear();
    m_created.clear();
}

void MeetingFileMoves::replaceAudioWithHead(const MeetingAudioSplitter::Half &head, const QString &meetingFolder)
{
    try {
        TrackReplacement::begin({{head.micURL, u"mic.m4a"_s}, {head.systemURL, u"system.m4a"_s}}, meetingFolder, {u"mic.caf"_s})
            .commit();
    } catch (const MoveError &error) {
        LifecycleLog::log(u"РАЗДЕЛЕНИЕ → не удалось заменить аудио A на голову ("_s + error.message()
                          + u"); оставлен полный оригинал"_s);
    }
}

bool MeetingFileMoves::relocateScreenshotFile(const Screenshot &screenshot, const QString &targetFolder,
                                              const QList<std::optional<QString>> &candidateFolders)
{
    const std::optional<QString> target = RecordPaths::descendant(targetFolder, screenshot.fileName());
    if (!target)
        return false;
    if (QFileInfo::exists(*target))
        return true;
    for (const std::optional<QString> &folder : candidateFolders) {
        if (!folder || folder->isEmpty())
            continue;
        const std::optional<QString> source = RecordPaths::descendant(*folder, screenshot.fileName());
        if (!source || !QFileInfo::exists(*source))
            continue;
        QDir().mkpath(QFileInfo(*target).absolutePath());
        QFile::rename(*source, *target);
        break;
    }
    return QFileInfo::exists(*target);
}

void MeetingFileMoves::deleteScreenshot(const Screenshot &screenshot, ModelContext &context, const QString &recordingsRoot)
{
    const std::optional<QString> file = screenshot.imageURL(recordingsRoot);
    const bool hadOtherChanges = context.hasChanges();
    context.remove(screenshot);
    if (StoreSaving::save(context, hadOtherChanges, u"удаление снимка экрана"_s) && file)
        QFile::remove(*file);
}

bool MeetingFileMoves::isSameVolume(const QString &first, const QString &second)
{
    struct stat a {};
    struct stat b {};
    if (::stat(QFile::encodeName(first).constData(), &a) != 0)
        return false;
    if (::stat(QFile::encodeName(second).constData(), &b) != 0
        && ::stat(QFile::encodeName(QFileInfo(second).absolutePath()).constData(), &b) != 0)
        return false;
    return a.st_dev == b.st_dev;
}

void MeetingFileMoves::removeFileInBackground(const QString &path)
{
    QThreadPool::globalInstance()->start([path] { RecordingsFolderEntries::remove(path); });
}

} // namespace sayloom
