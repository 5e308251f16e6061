#include "capture/MeetingTrackFiles.h"

#include "capture/RecordingControlling.h"
#include "records/Meeting.h"
#include "records/Screenshot.h"
#include "settings/AppSettings.h"

#include <QDir>
#include <QFileInfo>

namespace sayloom::MeetingTrackFiles {

bool isSafeRelativePath(const QString &fileName)
{
    if (fileName.isEmpty() || fileName.startsWith(QLatin1Char('/')) || fileName.contains(QChar(0)))
        return false;
    const QStringList parts = fileName.split(QLatin1Char('/'));
    for (const QString &part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

namespace {
std::optional<QString> fileIn(const QString &root, const std::optional<QString> &folder, const QString &fileName)
{
    if (!folder || !RecordingFolder::isSafeFolderName(*folder) || !isSafeRelativePath(fileName))
        return std::nullopt;
    return QDir(QDir(root).filePath(*folder)).filePath(fileName);
}
} // namespace

std::optional<QString> trackURL(const QString &recordingsRoot, const std::optional<QString> &audioFolder, const QString &fileName)
{
    std::optional<QString> path = fileIn(recordingsRoot, audioFolder, fileName);
    if (!path || !QFileInfo::exists(*path))
        return std::nullopt;
    return path;
}

std::optional<QString> micTrackURL(const QString &recordingsRoot, const std::optional<QString> &audioFolder)
{
    if (auto mic = trackURL(recordingsRoot, audioFolder, micFileName))
        return mic;
    return trackURL(recordingsRoot, audioFolder, micFallbackFileName);
}

QStringList existingTrackURLs(const QString &recordingsRoot, const std::optional<QString> &audioFolder)
{
    QStringList tracks;
    if (auto mic = micTrackURL(recordingsRoot, audioFolder))
        tracks << *mic;
    if (auto system = trackURL(recordingsRoot, audioFolder, systemFileName))
        tracks << *system;
    return tracks;
}

qint64 largestTrackFileSize(const QString &recordingsRoot, const std::optional<QString> &audioFolder)
{
    qint64 largest = 0;
    for (const QString &track : existingTrackURLs(recordingsRoot, audioFolder)) {
        const QFileInfo info(track);
        if (info.exists())
            largest = std::max(largest, info.size());
    }
    return largest;
}

std::optional<QString> screenshotURL(const QString &recordingsRoot, const std::optional<QString> &audioFolder,
                                     const QString &fileName)
{
    return fileIn(recordingsRoot, audioFolder, fileName);
}

namespace {
QString currentRoot() { return AppSettings::StorageLocation::current().recordingsRoot; }
} // namespace

std::optional<QString> trackURL(const Meeting &meeting, const QString &fileName)
{
    return trackURL(currentRoot(), meeting.audioFolder(), fileName);
}

QStringList existingTrackURLs(const Meeting &meeting) { return existingTrackURLs(currentRoot(), meeting.audioFolder()); }

std::optional<QString> micTrackURL(const Meeting &meeting) { return micTrackURL(currentRoot(), meeting.audioFolder()); }

qint64 largestTrackFileSize(const Meeting &meeting) { return largestTrackFileSize(currentRoot(), meeting.audioFolder()); }

std::optional<QString> screenshotURL(const Screenshot &screenshot)
{
    const std::optional<Meeting> meeting = screenshot.meeting();
    if (!meeting)
        return std::nullopt;
    return screenshotURL(currentRoot(), meeting->audioFolder(), screenshot.fileName());
}

} // namespace sayloom::MeetingTrackFiles
