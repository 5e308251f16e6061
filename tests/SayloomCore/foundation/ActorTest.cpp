#include "foundation/Actor.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace sayloom;
using sayloom::testing::runSync;
using namespace std::chrono_literals;

namespace {

class ModelMissing : public Error {
public:
    ModelMissing() : Error(QStringLiteral("Модель «base» не найдена.")) {}
};

struct Observed {
    QThread *job = nullptr;
    QThread *before = nullptr;
    QThread *after = nullptr;
    int value = 0;
};

QCoro::Task<Observed> observeHop(Actor &actor)
{
    Observed seen;
    seen.before = QThread::currentThread();
    auto job = [&seen] {
        seen.job = QThread::currentThread();
        return 42;
    };
    seen.value = co_await actor.run(job);
    seen.after = QThread::currentThread();
    co_return seen;
}

QCoro::Task<int> countMainTicksDuring(Actor &actor, int &ticks)
{
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start();
    auto slowJob = [] {
        std::this_thread::sleep_for(80ms);
        return 7;
    };
    const int value = co_await actor.run(slowJob);
    co_return value;
}

} // namespace

TEST(Actor, RunsWorkOnItsOwnThreadAndResumesOnTheMainThread)
{
    Actor actor(QStringLiteral("test-actor"));
    const Observed seen = runSync(observeHop(actor));
    QThread *main = QCoreApplication::instance()->thread();
    EXPECT_EQ(seen.value, 42);
    EXPECT_EQ(seen.before, main);
    EXPECT_EQ(seen.after, main);
    EXPECT_EQ(seen.job, actor.thread());
    EXPECT_NE(seen.job, main);
}

TEST(Actor, DoesNotBlockTheMainThreadWhileWorking)
{
    Actor actor;
    int ticks = 0;
    EXPECT_EQ(runSync(countMainTicksDuring(actor, ticks)), 7);
    EXPECT_GE(ticks, 3);
}

TEST(Actor, RunsJobsOneAtATimeInOrder)
{
    Actor actor;
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    std::vector<QFuture<void>> futures;
    for (int i = 0; i < 8; ++i) {
        futures.push_back(actor.post([&, i] {
            const int now = ++running;
            maxRunning = std::max(maxRunning.load(), now);
            std::this_thread::sleep_for(2ms);
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            --running;
        }));
    }
    for (auto &future : futures)
        future.waitForFinished();
    EXPECT_EQ(maxRunning.load(), 1);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(Actor, CarriesTheErrorTypeAndMessageToTheAwaiter)
{
    Actor actor;
    auto failing = [] () -> int { throw ModelMissing(); };
    try {
        runSync(actor.run(failing));
        FAIL() << "no error reached the awaiter";
    } catch (const ModelMissing &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Модель «base» не найдена."));
    }
    auto failingVoid = [] { throw SimpleError(QStringLiteral("Диск заполнен.")); };
    EXPECT_THROW(runSync(actor.run(failingVoid)), SimpleError);
    // The actor keeps working afterwards.
    auto fine = [] { return QStringLiteral("готово"); };
    EXPECT_EQ(runSync(actor.run(fine)), QStringLiteral("готово"));
}

TEST(Actor, CancellationStopsALoopAtItsNextCheck)
{
    Actor actor;
    CancellationSource source;
    std::atomic<int> iterations{0};
    auto loop = [&iterations](const CancellationToken &token) {
        for (int i = 0; i < 10'000; ++i) {
            token.throwIfCancelled();
            ++iterations;
            std::this_thread::sleep_for(1ms);
        }
        return iterations.load();
    };
    QTimer::singleShot(30, [&source] { source.cancel(); });
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        runSync(actor.run(source.token(), loop));
        FAIL() << "the loop was not cancelled";
    } catch (const CancellationError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Операция отменена."));
    }
    EXPECT_GT(iterations.load(), 0);
    EXPECT_LT(iterations.load(), 10'000);
    EXPECT_LT(elapsed.elapsed(), 5000);
}

TEST(Actor, JobCancelledWhileQueuedIsNeverCalled)
{
    Actor actor;
    std::atomic<bool> release{false};
    auto blocker = actor.post([&release] {
        while (!release.load())
            std::this_thread::sleep_for(1ms);
    });
    CancellationSource source;
    std::atomic<bool> called{false};
    auto queued = actor.post(source.token(), [&called] { called = true; });
    source.cancel();
    release = true;
    EXPECT_THROW(queued.waitForFinished(), CancellationError);
    EXPECT_FALSE(called.load());
    blocker.waitForFinished();
}

TEST(Actor, StoppingEndsQueuedJobsWithAnError)
{
    auto actor = std::make_unique<Actor>();
    const Actor *stopped = actor.get();
    std::atomic<bool> started{false};
    // The running job holds the worker until the stop has begun, so the second job is still
    // queued when the actor stops, however the threads are scheduled.
    auto running = actor->post([&started, stopped] {
        started = true;
        while (!stopped->isStopping())
            std::this_thread::sleep_for(1ms);
        return 1;
    });
    std::atomic<bool> called{false};
    auto queued = actor->post([&called] {
        called = true;
        return 2;
    });
    while (!started.load())
        std::this_thread::sleep_for(1ms);
    actor.reset();
    EXPECT_EQ(running.result(), 1);
    EXPECT_THROW(queued.waitForFinished(), ActorStoppedError);
    EXPECT_FALSE(called.load());
}
