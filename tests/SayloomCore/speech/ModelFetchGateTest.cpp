#include "foundation/Error.h"
#include "speech/ModelFetchGate.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QTimer>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

QCoro::Task<int> recordTurn(ModelFetchGate &gate, QList<int> &order, int id, bool fail)
{
    auto body = [&order, id, fail]() -> QCoro::Task<int> {
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(5);
        co_await pause;
        order.append(id);
        if (fail)
            throw SimpleError(QStringLiteral("Сбой загрузки."));
        co_return id * 10;
    };
    co_return co_await gate.withLock(body);
}

} // namespace

TEST(ModelFetchGate, CallersTakeTurnsInArrivalOrderAndFailuresReleaseTheGate)
{
    ModelFetchGate gate;
    QList<int> order;
    auto first = recordTurn(gate, order, 1, false);
    auto second = recordTurn(gate, order, 2, true);
    auto third = recordTurn(gate, order, 3, false);
    EXPECT_TRUE(gate.isBusy());
    EXPECT_EQ(gate.waitingCount(), 2);

    EXPECT_EQ(runSync(std::move(first)), 10);
    EXPECT_THROW(runSync(std::move(second)), SimpleError);
    EXPECT_EQ(runSync(std::move(third)), 30);
    EXPECT_EQ(order, (QList<int>{1, 2, 3}));
    EXPECT_FALSE(gate.isBusy());
    EXPECT_EQ(gate.waitingCount(), 0);
}

TEST(ModelFetchGate, AHeldGateHoldsTheNextCallerBack)
{
    ModelFetchGate gate;
    QFuture<void> held = gate.acquire();
    ASSERT_TRUE(held.isFinished());
    QList<int> order;
    auto waiting = recordTurn(gate, order, 7, false);
    EXPECT_EQ(gate.waitingCount(), 1);
    EXPECT_FALSE(waitUntil([&] { return !order.isEmpty(); }, std::chrono::milliseconds(50)));
    gate.release();
    EXPECT_EQ(runSync(std::move(waiting)), 70);
    EXPECT_FALSE(gate.isBusy());
}
