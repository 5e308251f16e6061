#include "TestSupport.h"
#include "speech/ModelFetchGate.h"

#include "foundation/Error.h"

#include <QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

struct Probe {
    QStringList order;
    int inside = 0;
    int mostInside = 0;
};

QCoro::Task<int> body(Probe &probe, QString name, bool fails)
{
    ++probe.inside;
    probe.mostInside = std::max(probe.mostInside, probe.inside);
    probe.order.append(name);
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(20);
    co_await timer;
    --probe.inside;
    if (fails)
        throw SimpleError(QStringLiteral("сбой ") + name);
    co_return int(name.size());
}

QCoro::Task<int> job(ModelFetchGate &gate, Probe &probe, QString name, bool fails)
{
    auto work = [&probe, name, fails]() -> QCoro::Task<int> { return body(probe, name, fails); };
    co_return co_await gate.withLock(work);
}

// Collects the outcomes of several jobs started together.
QCoro::Task<> collect(QCoro::Task<int> task, QStringList &outcomes, QString name)
{
    try {
        const int value = co_await task;
        outcomes.append(name + QStringLiteral(":") + QString::number(value));
    } catch (const Error &error) {
        outcomes.append(name + QStringLiteral(":") + error.message());
    }
}

} // namespace

TEST(ModelFetchGate, JobsRunOneAtATimeInArrivalOrderAndFailuresHandOn)
{
    ModelFetchGate gate;
    Probe probe;
    QStringList outcomes;
    auto a = collect(job(gate, probe, QStringLiteral("A"), false), outcomes, QStringLiteral("A"));
    EXPECT_TRUE(gate.isBusy());
    auto b = collect(job(gate, probe, QStringLiteral("BB"), true), outcomes, QStringLiteral("BB"));
    auto c = collect(job(gate, probe, QStringLiteral("CCC"), false), outcomes, QStringLiteral("CCC"));
    EXPECT_EQ(gate.waitingCount(), 2);
    ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 3; }));
    EXPECT_EQ(probe.order, (QStringList{QStringLiteral("A"), QStringLiteral("BB"), QStringLiteral("CCC")}));
    EXPECT_EQ(probe.mostInside, 1);
    EXPECT_EQ(outcomes, (QStringList{QStringLiteral("A:1"), QStringLiteral("BB:сбой BB"), QStringLiteral("CCC:3")}));
    EXPECT_FALSE(gate.isBusy());
    EXPECT_EQ(gate.waitingCount(), 0);

    // A free gate runs the next job at once.
    QStringList more;
    auto d = collect(job(gate, probe, QStringLiteral("D"), false), more, QStringLiteral("D"));
    EXPECT_EQ(probe.order.last(), QStringLiteral("D"));
    ASSERT_TRUE(waitUntil([&] { return more.size() == 1; }));
}

TEST(ModelFetchGate, BlockingCallersOnOtherThreadsQueueWithCoroutines)
{
    ModelFetchGate gate;
    Probe probe;
    QStringList outcomes;
    auto a = collect(job(gate, probe, QStringLiteral("A"), false), outcomes, QStringLiteral("A"));
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&] {
            gate.withLockBlocking([&] {
                const int now = ++inside;
                mostInside = std::max(mostInside.load(), now);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                --inside;
            });
            ++done;
        });
    }
    ASSERT_TRUE(waitUntil([&] { return done.load() == 4 && outcomes.size() == 1; }));
    for (auto &worker : workers)
        worker.join();
    EXPECT_EQ(mostInside.load(), 1);
    EXPECT_FALSE(gate.isBusy());
    EXPECT_EQ(&ModelFetchGate::shared(), &ModelFetchGate::shared());
}
