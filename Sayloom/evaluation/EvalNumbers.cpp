#include "evaluation/EvalNumbers.h"

#include <charconv>
#include <cmath>

namespace sayloom::EvalHarness {

namespace {

template <class T>
QString shortest(T value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    QString text = QString::fromLatin1(buffer, end - buffer);
    bool plainInteger = true;
    for (QChar c : text)
        plainInteger = plainInteger && (c.isDigit() || c == u'-');
    if (plainInteger)
        text += QStringLiteral(".0");
    return text;
}

} // namespace

QString decimalText(double value)
{
    return shortest(value);
}

QString decimalText(float value)
{
    return shortest(value);
}

} // namespace sayloom::EvalHarness
