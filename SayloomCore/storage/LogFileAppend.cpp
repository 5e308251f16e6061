#include "storage/LogFileAppend.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace sayloom::LogFileAppend {

namespace {

int openDescriptor(const QString &path, bool readable)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return -1;
    const int access = readable ? O_RDWR : O_WRONLY;
    int fd;
    do {
        fd = ::open(native.constData(), access | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void writeAll(int fd, const QByteArray &data)
{
    // One write call, so that concurrent appenders do not interleave within a record.
    ssize_t written;
    do {
        written = ::write(fd, data.constData(), size_t(data.size()));
    } while (written < 0 && errno == EINTR);
}

} // namespace

void append(const QByteArray &data, const QString &path, bool ensureNewline)
{
    const int fd = openDescriptor(path, ensureNewline);
    if (fd < 0)
        return;
    QByteArray payload = data;
    if (ensureNewline) {
        const off_t end = ::lseek(fd, 0, SEEK_END);
        if (end > 0) {
            char last = 0;
            if (::pread(fd, &last, 1, end - 1) == 1 && last != '\n')
                payload.prepend('\n');
        }
    }
    writeAll(fd, payload);
    ::close(fd);
}

std::unique_ptr<QFile> openForAppend(const QString &path, bool readable)
{
    const int fd = openDescriptor(path, readable);
    if (fd < 0)
        return nullptr;
    auto file = std::make_unique<QFile>();
    const QIODevice::OpenMode mode =
        (readable ? QIODevice::ReadWrite : QIODevice::WriteOnly) | QIODevice::Append | QIODevice::Unbuffered;
    if (!file->open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

void closeQuietly(QFile &file)
{
    file.close();
}

} // namespace sayloom::LogFileAppend
