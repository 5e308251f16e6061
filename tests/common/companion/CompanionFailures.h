#pragma once

#include "TestSupport.h"
#include "wire/CompanionError.h"

#include <QCoroTask>

#include <exception>
#include <optional>

namespace sayloom::testing {

// What a coroutine threw when driven to its end; nothing when it finished.
template <class T>
std::exception_ptr failureOf(QCoro::Task<T> task)
{
    try {
        runSync(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

// Whether the failure is of type `E`.
template <class E>
bool holds(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const E &) {
        return true;
    } catch (...) {
    }
    return false;
}

// The companion error a failure holds; nothing for any other failure.
inline std::optional<CompanionError> companionErrorOf(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const CompanionError &e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace sayloom::testing
