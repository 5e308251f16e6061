#include "RecordingsFolderEntries.h"

#include <QByteArray>
#include <QFile>

#include <filesystem>
#include <system_error>

namespace sayloom {

bool RecordingsFolderEntries::remove(const QString &path)
{
    // remove_all never follows a symbolic link, neither the entry itself nor any inside it.
    const std::filesystem::path entry(QFile::encodeName(path).toStdString());
    std::error_code error;
    std::filesystem::remove_all(entry, error);
    return !error && !std::filesystem::exists(std::filesystem::symlink_status(entry));
}

} // namespace sayloom
