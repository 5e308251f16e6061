#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>

#include <cstdio>
#include <cstdlib>

namespace sayloom::testing {

QString testDataPath(const QString &relative)
{
    return QDir(QStringLiteral(SAYLOOM_TEST_DATA_DIR)).filePath(relative);
}

QString testModelPath(const QString &fileName)
{
    return QDir(QStringLiteral(SAYLOOM_TEST_MODELS_DIR)).filePath(fileName);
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

namespace detail {

void failStuckCoroutine()
{
    std::fprintf(stderr, "runSync: the coroutine did not finish in time\n");
    std::fflush(stderr);
    std::_Exit(3);
}

} // namespace detail

} // namespace sayloom::testing
