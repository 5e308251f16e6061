#include "foundation/OnceContinuation.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace sayloom;
using sayloom::testing::runSync;

namespace {

struct Outcome {
    QString value;
    QThread *resumedOn = nullptr;
};

template <class Start>
QCoro::Task<Outcome> awaitAndRecord(Start start)
{
    Outcome outcome;
    outcome.value = co_await awaitOnce<QString>(std::move(start));
    outcome.resumedOn = QThread::currentThread();
    co_return outcome;
}

} // namespace

TEST(OnceContinuation, SecondResumeIsIgnored)
{
    std::optional<OnceContinuation<QString>> kept;
    auto start = [&kept](OnceContinuation<QString> continuation) {
        kept = continuation;
        EXPECT_TRUE(continuation.resume(QStringLiteral("первый")));
        QTimer::singleShot(10, [continuation] { continuation.resume(QStringLiteral("второй")); });
    };
    const Outcome outcome = runSync(awaitAndRecord(start));
    EXPECT_EQ(outcome.value, QStringLiteral("первый"));
    ASSERT_TRUE(sayloom::testing::waitUntil([&kept] { return kept->ignoredCount() == 1; }));
    EXPECT_FALSE(kept->resume(QStringLiteral("третий")));
    EXPECT_EQ(kept->ignoredCount(), 2);
}

TEST(OnceContinuation, RacingThreadsResumeOnceOnTheAwaitingThread)
{
    for (int round = 0; round < 20; ++round) {
        std::optional<OnceContinuation<QString>> kept;
        std::vector<std::thread> threads;
        auto start = [&kept, &threads](OnceContinuation<QString> continuation) {
            kept = continuation;
            for (const char *name : {"a", "b"})
                threads.emplace_back([continuation, name] { continuation.resume(QString::fromLatin1(name)); });
        };
        const Outcome outcome = runSync(awaitAndRecord(start));
        for (auto &thread : threads)
            thread.join();
        EXPECT_TRUE(outcome.value == QLatin1String("a") || outcome.value == QLatin1String("b"));
        EXPECT_EQ(outcome.resumedOn, QCoreApplication::instance()->thread());
        EXPECT_EQ(kept->ignoredCount(), 1);
    }
}

TEST(OnceContinuation, DroppedCallbackEndsWithAnErrorInsteadOfHanging)
{
    auto start = [](OnceContinuation<QString>) {};
    EXPECT_THROW(runSync(awaitAndRecord(start)), CallbackDroppedError);
}

TEST(OnceContinuation, ForwardsAFailure)
{
    auto start = [](OnceContinuation<QString> continuation) {
        continuation.fail(std::make_exception_ptr(SimpleError(QStringLiteral("Устройство занято."))));
        continuation.resume(QStringLiteral("поздно"));
    };
    try {
        runSync(awaitAndRecord(start));
        FAIL();
    } catch (const SimpleError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Устройство занято."));
    }
}
