#include "CommandRunStyles.h"

#include "ProgramArguments.h"
#include "ProgramInfo.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <semaphore>
#include <thread>
#include <vector>

namespace sayloom {
namespace {

QCoro::Task<> runAndMark(std::function<QCoro::Task<>()> makeTask, std::shared_ptr<Flag> flag,
                         std::shared_ptr<std::exception_ptr> failure)
{
    try {
        auto task = makeTask();
        co_await task;
    } catch (...) {
        *failure = std::current_exception();
    }
    flag->done = true;
}

std::unique_ptr<QCoreApplication> &commandLineApplication()
{
    static std::unique_ptr<QCoreApplication> application;
    return application;
}

} // namespace

int runInBackground(const std::function<void()> &body)
{
    std::binary_semaphore finished(0);
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            body();
        } catch (...) {
            failure = std::current_exception();
        }
        finished.release();
    });
    finished.acquire();
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    return 0;
}

void ensureCommandLineApplication()
{
    if (QCoreApplication::instance())
        return;
    // The application object keeps references to its argument count and vector for its whole life.
    static std::vector<QByteArray> storage;
    static std::vector<char *> pointers;
    static int count = 0;
    for (const QString &argument : ProgramArguments::process().list())
        storage.push_back(argument.toLocal8Bit());
    if (storage.empty())
        storage.push_back(QByteArrayLiteral("sayloom"));
    for (QByteArray &bytes : storage)
        pointers.push_back(bytes.data());
    pointers.push_back(nullptr);
    count = static_cast<int>(storage.size());
    commandLineApplication() = std::make_unique<QCoreApplication>(count, pointers.data());
    // What the store's schema stamp records of the build that opened it.
    QCoreApplication::setApplicationName(QString::fromUtf16(ProgramInfo::applicationName));
    QCoreApplication::setApplicationVersion(ProgramInfo::version());
}

void destroyCommandLineApplication()
{
    commandLineApplication().reset();
}

int runMainThreadTask(const std::function<QCoro::Task<>()> &makeTask)
{
    ensureCommandLineApplication();
    auto flag = std::make_shared<Flag>();
    auto failure = std::make_shared<std::exception_ptr>();
    auto driver = runAndMark(makeTask, flag, failure);
    QEventLoop slice;
    while (!flag->done) {
        QTimer::singleShot(50, &slice, &QEventLoop::quit);
        slice.exec();
    }
    if (*failure)
        std::rethrow_exception(*failure);
    return 0;
}

} // namespace sayloom
