#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace sayloom {

// The base of every failure the system reports. Its message is the complete Russian sentence the
// user sees, shown as it is. Each component declares its own error type with its cases, derived
// from this one; `SimpleError` carries one-off messages.
class Error : public std::exception {
public:
    explicit Error(QString message);

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

class SimpleError : public Error {
public:
    using Error::Error;
};

// The user-facing text of any exception: an `Error`'s own message, otherwise a generic sentence
// that still names what went wrong.
QString describeException(const std::exception_ptr &error);

} // namespace sayloom
