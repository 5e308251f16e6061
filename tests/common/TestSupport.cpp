#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace sayloom::testing {

QString testDataPath(const QString &relative)
{
    return QDir(QStringLiteral(SAYLOOM_TEST_DATA_DIR)).filePath(relative);
}

QString testModelPath(const QString &fileName)
{
    return QDir(QStringLiteral(SAYLOOM_TEST_MODELS_DIR)).filePath(fileName);
}

EnvironmentVariable::EnvironmentVariable(const char *name, const std::optional<QString> &value) : m_name(name)
{
    if (qEnvironmentVariableIsSet(name))
        m_previous = qgetenv(name);
    if (value)
        qputenv(name, value->toUtf8());
    else
        qunsetenv(name);
}

EnvironmentVariable::~EnvironmentVariable()
{
    if (m_previous)
        qputenv(m_name.constData(), *m_previous);
    else
        qunsetenv(m_name.constData());
}

bool waitUntil(const std::function<bool()> &predicate, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

LocalTimeZone::LocalTimeZone(const QString &zone) : m_variable("TZ", zone)
{
    tzset();
}

LocalTimeZone::~LocalTimeZone()
{
    tzset();
}

namespace detail {

void failStuckCoroutine()
{
    std::fprintf(stderr, "runSync: the coroutine did not finish in time\n");
    std::fflush(stderr);
    std::_Exit(3);
}

} // namespace detail

} // namespace sayloom::testing
