#pragma once

#include "Error.h"

#include <stop_token>

namespace sayloom {

class CancellationError : public Error {
public:
    CancellationError() : Error(QStringLiteral("Операция отменена.")) {}
};

// Cancellation is explicit: long work holds a token and checks it where it can stop cleanly.
class CancellationToken {
public:
    CancellationToken() = default;     // a token that is never cancelled
    explicit CancellationToken(std::stop_token token) : m_token(std::move(token)) {}

    bool isCancelled() const { return m_token.stop_requested(); }
    // Throws `CancellationError` once cancellation was asked for.
    void throwIfCancelled() const
    {
        if (isCancelled())
            throw CancellationError();
    }
    const std::stop_token &stopToken() const { return m_token; }

private:
    std::stop_token m_token;
};

class CancellationSource {
public:
    CancellationToken token() const { return CancellationToken(m_source.get_token()); }
    void cancel() { m_source.request_stop(); }
    bool isCancelled() const { return m_source.stop_requested(); }

private:
    std::stop_source m_source;
};

} // namespace sayloom
