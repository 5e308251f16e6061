#include "storage/ByteSizeText.h"

#include "foundation/RussianCount.h"

#include <cstdio>

namespace sayloom::ByteSizeText {

namespace {
constexpr QChar noBreakSpace(0x00A0);
constexpr QChar minusSign(0x2212);
} // namespace

QString format(qint64 bytes)
{
    if (bytes < 1)
        return QStringLiteral("0 Б");
    static const char16_t *const units[] = {u"Б", u"КБ", u"МБ", u"ГБ", u"ТБ", u"ПБ"};
    double x = double(bytes);
    int unit = 0;
    while (x >= 1000 && unit < 5) {
        x /= 1000;
        ++unit;
    }
    char buffer[64];
    const char *pattern = (unit == 0 || x >= 10) ? "%.0f" : "%.1f";
    std::snprintf(buffer, sizeof buffer, pattern, x);
    QString number = QString::fromLatin1(buffer);
    number.replace(u'.', u',');
    return number + noBreakSpace + QString::fromUtf16(units[unit]);
}

QString groupedInteger(qint64 value)
{
    // The magnitude as unsigned, so that the smallest 64-bit value has one too.
    const quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    const QString digits = QString::number(magnitude);
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3 + 1);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += noBreakSpace;
        grouped += digits[i];
    }
    return value < 0 ? minusSign + grouped : grouped;
}

QString characterCount(qint64 count)
{
    static const QString one = QStringLiteral("символ");
    static const QString few = QStringLiteral("символа");
    static const QString many = QStringLiteral("символов");
    return groupedInteger(count) + noBreakSpace + russianCountForm(count, one, few, many);
}

} // namespace sayloom::ByteSizeText
