#include "CommandLineOutput.h"

#include <QByteArray>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace sayloom {
namespace {

void writeAll(int descriptor, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        left -= written;
    }
}

} // namespace

void writeStandardOutput(const QString &text)
{
    // Lines printed through stdio earlier must come first.
    std::fflush(stdout);
    writeAll(STDOUT_FILENO, text);
}

void writeStandardError(const QString &text)
{
    std::fflush(stderr);
    writeAll(STDERR_FILENO, text);
}

} // namespace sayloom
