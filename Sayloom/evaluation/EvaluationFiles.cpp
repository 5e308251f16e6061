#include "evaluation/EvaluationFiles.h"

#include "foundation/Error.h"
#include "storage/OwnerOnlyFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sayloom::EvaluationFiles {

namespace {

QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

void makePrivateFolder(const QString &path)
{
    if (!OwnerOnlyFiles::makeFolder(path) || !QFileInfo(path).isDir())
        throw SimpleError(u"Не удалось создать папку «%1»."_s.arg(path));
}

void writeAtomically(const QString &path, const QByteArray &bytes)
{
    if (const std::optional<QString> reason = tryWriteAtomically(path, bytes))
        throw SimpleError(u"Не удалось записать файл «%1»: %2."_s.arg(path, *reason));
}

std::optional<QString> tryWriteAtomically(const QString &path, const QByteArray &bytes)
{
    const QString temporary =
        path + u".tmp-"_s + QString::number(::getpid()) + u'-' + QString::number(QRandomGenerator::global()->generate(), 16);
    const QByteArray native = QFile::encodeName(temporary);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return systemReason();
    qint64 written = 0;
    bool failed = false;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failed = true;
            break;
        }
        written += n;
    }
    const QString reason = failed ? systemReason() : QString();
    const bool closed = ::close(fd) == 0;
    if (failed || !closed || ::rename(native.constData(), QFile::encodeName(path).constData()) != 0) {
        const QString why = failed ? reason : systemReason();
        ::unlink(native.constData());
        return why;
    }
    return std::nullopt;
}

std::optional<QByteArray> readWhole(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

} // namespace sayloom::EvaluationFiles
