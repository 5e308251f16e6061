#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace sayloom {

class Meeting;
class Screenshot;

// The lookups of a meeting's track and screenshot files in its folder under the recordings root.
// Every reader of a meeting's audio goes through them. A stored folder name must be one path
// component and a file name a relative path without "." or ".." parts: anything else would
// leave the recordings root and is answered with nothing.
namespace MeetingTrackFiles {

inline const QString micFileName = QStringLiteral("mic.m4a");
inline const QString micFallbackFileName = QStringLiteral("mic.caf");
inline const QString systemFileName = QStringLiteral("system.m4a");

// Whether `fileName` is a relative path inside a folder (components not empty, ".", "..").
bool isSafeRelativePath(const QString &fileName);

// The file inside the meeting's folder when the meeting has a folder and the file exists.
std::optional<QString> trackURL(const QString &recordingsRoot, const std::optional<QString> &audioFolder,
                                const QString &fileName);
// "mic.m4a" (or "mic.caf" without it), then "system.m4a"; missing files left out.
QStringList existingTrackURLs(const QString &recordingsRoot, const std::optional<QString> &audioFolder);
// The microphone track the player silences: "mic.m4a", else "mic.caf".
std::optional<QString> micTrackURL(const QString &recordingsRoot, const std::optional<QString> &audioFolder);
qint64 largestTrackFileSize(const QString &recordingsRoot, const std::optional<QString> &audioFolder);
// The screenshot's file inside its meeting's folder, without an existence check.
std::optional<QString> screenshotURL(const QString &recordingsRoot, const std::optional<QString> &audioFolder,
                                     const QString &fileName);

// The same for a meeting record, under the recordings root of the storage location in force.
std::optional<QString> trackURL(const Meeting &meeting, const QString &fileName);
QStringList existingTrackURLs(const Meeting &meeting);
std::optional<QString> micTrackURL(const Meeting &meeting);
qint64 largestTrackFileSize(const Meeting &meeting);
// None when the screenshot has no meeting or the meeting no folder.
std::optional<QString> screenshotURL(const Screenshot &screenshot);

} // namespace MeetingTrackFiles

} // namespace sayloom
