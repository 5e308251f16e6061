#include "speech/ASRGuards.h"

#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace sayloom::ASRGuards {

namespace {

const QRegularExpression &fillerPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("(?<![\\p{L}\\-])(?:mm-hmm|mm-hm|mhm|uh-huh)(?![\\p{L}\\-])[.,!?…]*"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &whitespaceRun()
{
    static const QRegularExpression pattern(QStringLiteral("\\s{2,}"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &whitespaceBeforePunctuation()
{
    static const QRegularExpression pattern(QStringLiteral("\\s+([.,!?…])"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QSet<QString> &lonePhrases()
{
    static const QSet<QString> phrases{QStringLiteral("спасибо")};
    return phrases;
}

QString trimmedOf(const QString &text, const QString &characters)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && characters.contains(text.at(first)))
        ++first;
    while (last > first && characters.contains(text.at(last - 1)))
        --last;
    return text.mid(first, last - first);
}

bool isPunctuationOrSpaceOnly(const QString &text)
{
    for (const QChar c : text) {
        if (!c.isPunct() && !c.isSpace())
            return false;
    }
    return true;
}

} // namespace

const QStringList &hallucinationPhrases()
{
    static const QStringList phrases{
        QStringLiteral("продолжение следует"),
        QStringLiteral("субтитр"),
        QStringLiteral("спасибо за внимание"),
        QStringLiteral("спасибо за просмотр"),
        QStringLiteral("подписывайтесь"),
        QStringLiteral("подпишись"),
        QStringLiteral("ставьте лайк"),
        QStringLiteral("поставьте лайк"),
        QStringLiteral("колокольчик"),
        QStringLiteral("dimatorzok"),
        QStringLiteral("amara.org"),
    };
    return phrases;
}

bool isSilent(std::span<const float> samples)
{
    if (samples.empty())
        return true;
    float peak = 0;
    for (const float sample : samples) {
        if (std::isnan(sample))
            continue;
        peak = std::max(peak, std::fabs(sample));
    }
    return peak < silencePeak;
}

QString clean(const QString &text)
{
    const QString trimmed = text.trimmed();
    QString result = trimmed;
    result.replace(QStringLiteral(" <unk> "), QStringLiteral(" — "));
    result.remove(unknownTokenMarker);
    result.remove(fillerPattern());
    if (result == trimmed)
        return trimmed;

    result.replace(whitespaceRun(), QStringLiteral(" "));
    result.replace(whitespaceBeforePunctuation(), QStringLiteral("\\1"));
    result = trimmedOf(result, QStringLiteral(" ,;—\n\t"));
    if (isPunctuationOrSpaceOnly(result))
        return QString();
    return result;
}

bool isHallucination(const QString &text)
{
    const QString lower = text.toLower();
    for (const QString &phrase : hallucinationPhrases()) {
        if (lower.contains(phrase))
            return true;
    }
    return lonePhrases().contains(trimmedOf(lower, QStringLiteral(" .,!?…\n\t")));
}

} // namespace sayloom::ASRGuards
