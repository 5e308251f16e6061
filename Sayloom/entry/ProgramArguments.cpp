#include "ProgramArguments.h"

#include <QByteArray>

#include <charconv>
#include <cstdint>
#include <limits>

namespace sayloom {
namespace {

ProgramArguments &processArguments()
{
    static ProgramArguments arguments;
    return arguments;
}

} // namespace

ProgramArguments::ProgramArguments(QStringList arguments) : m_arguments(std::move(arguments)) {}

void ProgramArguments::capture(int argc, char **argv)
{
    QStringList list;
    list.reserve(argc);
    for (int i = 0; i < argc; ++i)
        list.append(QString::fromLocal8Bit(argv[i]));
    processArguments() = ProgramArguments(std::move(list));
}

const ProgramArguments &ProgramArguments::process()
{
    return processArguments();
}

bool ProgramArguments::contains(QStringView option) const
{
    return optionIndex(option).has_value();
}

std::optional<qsizetype> ProgramArguments::optionIndex(QStringView option) const
{
    for (qsizetype i = 1; i < m_arguments.size(); ++i) {
        if (m_arguments.at(i) == option)
            return i;
    }
    return std::nullopt;
}

std::optional<QString> ProgramArguments::optionValue(QStringView option) const
{
    return positionalValue(option, 1);
}

bool ProgramArguments::hasValues(QStringView option, int count) const
{
    const auto index = optionIndex(option);
    return index && *index + count < m_arguments.size();
}

std::optional<QString> ProgramArguments::positionalValue(QStringView option, int offset) const
{
    const auto index = optionIndex(option);
    if (!index || *index + offset >= m_arguments.size())
        return std::nullopt;
    return m_arguments.at(*index + offset);
}

std::optional<QString> ProgramArguments::requiredValue(QStringView option) const
{
    auto value = positionalValue(option, 1);
    if (!value || value->isEmpty() || isOption(*value))
        return std::nullopt;
    return value;
}

std::optional<QString> ProgramArguments::optionalValue(QStringView option, int offset) const
{
    for (int i = 1; i <= offset; ++i) {
        const auto value = positionalValue(option, i);
        if (!value || isOption(*value))
            return std::nullopt;
    }
    return positionalValue(option, offset);
}

QStringList ProgramArguments::positionalList(QStringView option) const
{
    QStringList values;
    const auto index = optionIndex(option);
    if (!index)
        return values;
    for (qsizetype i = *index + 1; i < m_arguments.size() && !isOption(m_arguments.at(i)); ++i)
        values.append(m_arguments.at(i));
    return values;
}

bool ProgramArguments::hasAnyOption() const
{
    for (qsizetype i = 1; i < m_arguments.size(); ++i) {
        if (isOption(m_arguments.at(i)))
            return true;
    }
    return false;
}

std::optional<double> ProgramArguments::decimalValue(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    const char *first = bytes.constData();
    const char *last = first + bytes.size();
    // A leading "+" is accepted like a "-"; from_chars itself only knows the minus sign.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && (*first == '-' || *first == '+'))
            return std::nullopt;
    }
    if (first == last)
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

std::optional<qint64> ProgramArguments::integerValue(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    const char *first = bytes.constData();
    const char *last = first + bytes.size();
    bool negative = false;
    if (first != last && (*first == '+' || *first == '-')) {
        negative = *first == '-';
        ++first;
    }
    if (first == last)
        return std::nullopt;
    for (const char *c = first; c != last; ++c) {
        if (*c < '0' || *c > '9')
            return std::nullopt;
    }
    // Read the digits as an unsigned magnitude so that the most negative value still fits.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(first, last, magnitude);
    if (error != std::errc() || end != last)
        return std::nullopt;
    constexpr auto maximum = static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
    if (negative) {
        if (magnitude > maximum + 1)
            return std::nullopt;
        return magnitude == maximum + 1 ? std::numeric_limits<qint64>::min()
                                        : -static_cast<qint64>(magnitude);
    }
    if (magnitude > maximum)
        return std::nullopt;
    return static_cast<qint64>(magnitude);
}

QList<double> ProgramArguments::decimalList(QStringView option, const QList<double> &fallback) const
{
    const auto value = optionValue(option);
    if (!value)
        return fallback;
    QList<double> numbers;
    for (const QString &piece : value->split(u',')) {
        if (const auto number = decimalValue(piece))
            numbers.append(*number);
    }
    return numbers.isEmpty() ? fallback : numbers;
}

} // namespace sayloom
