#include "ModelFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace sayloom::ModelFiles {

void makeFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        throw ModelFileError(QStringLiteral("Не удалось создать папку «%1».").arg(path));
}

void movePath(const QString &from, const QString &to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        const int error = errno;
        throw ModelFileError(QStringLiteral("Не удалось переместить «%1» в «%2»: %3")
                                 .arg(from, to, QString::fromLocal8Bit(std::strerror(error))));
    }
}

bool exists(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool removePath(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
    return !exists(path);
}

void removePathOrThrow(const QString &path)
{
    if (!exists(path))
        return;
    const QFileInfo info(path);
    bool removed = false;
    QString reason;
    if (info.isDir() && !info.isSymLink()) {
        removed = QDir(path).removeRecursively();
    } else {
        QFile file(path);
        removed = file.remove();
        reason = file.errorString();
    }
    if (!removed || exists(path)) {
        throw ModelFileError(reason.isEmpty() ? QStringLiteral("Не удалось удалить «%1».").arg(path)
                                              : QStringLiteral("Не удалось удалить «%1»: %2").arg(path, reason));
    }
}

} // namespace sayloom::ModelFiles
