#pragma once

#include <QJsonObject>

#include <QCoroTask>

namespace sayloom {

// The operations are plain functions that build their arguments and hand the call to one of these
// coroutines: GCC cannot keep an initializer list's array in a coroutine frame.
template <class Result, class Read>
QCoro::Task<Result> readOk(QCoro::Task<QJsonObject> reply, Read read)
{
    co_return read(co_await std::move(reply));
}

inline QCoro::Task<> ignoreReply(QCoro::Task<QJsonObject> reply)
{
    co_await std::move(reply);
}

} // namespace sayloom
