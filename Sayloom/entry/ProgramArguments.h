#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sayloom {

// The process arguments as the entry captured them (element 0 is the executable path), and the
// ways commands read their options and values. An option is a whole argument beginning with "--",
// matched by exact equality anywhere after element 0; a value follows its option directly.
// Arguments beginning with a single hyphen are settings overrides for one run and never options.
class ProgramArguments {
public:
    ProgramArguments() = default;
    explicit ProgramArguments(QStringList arguments);

    // The process-wide list: captured once at the start of `main`, read by every command.
    static void capture(int argc, char **argv);
    static const ProgramArguments &process();

    const QStringList &list() const { return m_arguments; }
    qsizetype size() const { return m_arguments.size(); }
    const QString &at(qsizetype index) const { return m_arguments.at(index); }

    // Whether some argument after element 0 is exactly `option`.
    bool contains(QStringView option) const;
    // The position of the first argument equal to `option`.
    std::optional<qsizetype> optionIndex(QStringView option) const;
    // The argument right after the first occurrence of `option`, taken unchanged (even when it
    // begins with "--"); none when the option is missing or is the last argument.
    std::optional<QString> optionValue(QStringView option) const;
    // The value-count test: the option is present and at least `count` arguments follow it.
    bool hasValues(QStringView option, int count) const;
    // The argument at the option's position + `offset`, when it exists.
    std::optional<QString> positionalValue(QStringView option, int offset = 1) const;
    // The argument right after the option, when it exists, is not empty and does not begin
    // with "--"; none otherwise (the command then writes its usage text).
    std::optional<QString> requiredValue(QStringView option) const;
    // The argument at the option's position + `offset` when it exists and does not begin with
    // "--"; for `offset` 2 the one at +1 must pass the same rule too.
    std::optional<QString> optionalValue(QStringView option, int offset = 1) const;
    // The arguments after the option up to, not including, the first that begins with "--".
    QStringList positionalList(QStringView option) const;
    // Whether any argument after element 0 begins with "--".
    bool hasAnyOption() const;

    // A decimal written as the whole text (no surrounding blanks, no trailing characters).
    static std::optional<double> decimalValue(const QString &text);
    // An optional sign followed by decimal digits only, within the 64-bit range.
    static std::optional<qint64> integerValue(const QString &text);
    // The value of `option` split at ","; the valid pieces, or `fallback` when none is valid or
    // the option is absent.
    QList<double> decimalList(QStringView option, const QList<double> &fallback) const;

    static bool isOption(const QString &argument) { return argument.startsWith(QLatin1String("--")); }

private:
    QStringList m_arguments;
};

} // namespace sayloom
