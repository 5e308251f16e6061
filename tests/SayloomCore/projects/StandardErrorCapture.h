#pragma once

#include "foundation/Log.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

namespace sayloom::testing {

// The system-log lines written while `body` runs, read from their echo on standard error (the
// system log itself cannot be read back here).
template <class Body>
QStringList logLinesDuring(Body body)
{
    const bool echoed = Log::echoesToStandardError();
    Log::setEchoToStandardError(true);
    std::fflush(stderr);
    char path[] = "/tmp/sayloom-log-XXXXXX";
    const int file = mkstemp(path);
    const int saved = dup(STDERR_FILENO);
    dup2(file, STDERR_FILENO);
    body();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    Log::setEchoToStandardError(echoed);
    QByteArray text;
    lseek(file, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = read(file, buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    close(file);
    unlink(path);
    return QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace sayloom::testing
