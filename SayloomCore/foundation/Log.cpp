#include "Log.h"

#include <QByteArray>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace sayloom::Log {
namespace {

std::atomic<bool> g_echo{false};
std::once_flag g_open;

} // namespace

void write(QStringView type, QStringView message)
{
    std::call_once(g_open, [] { openlog("sayloom", LOG_PID, LOG_USER); });
    const QByteArray line = (u'[' + type.toString() + QStringLiteral("] ") + message.toString()).toUtf8();
    syslog(LOG_NOTICE, "%s", line.constData());
    if (g_echo.load(std::memory_order_relaxed)) {
        std::fprintf(stderr, "%s\n", line.constData());
        std::fflush(stderr);
    }
}

void setEchoToStandardError(bool echo)
{
    g_echo.store(echo, std::memory_order_relaxed);
}

bool echoesToStandardError()
{
    return g_echo.load(std::memory_order_relaxed);
}

} // namespace sayloom::Log
