#include "editing/RussianTexts.h"

#include "foundation/RussianCount.h"

#include <cmath>
#include <limits>

namespace sayloom {

namespace {

qint64 wholeSeconds(double seconds)
{
    // 2^63 is exact as a double; everything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (std::isnan(seconds))
        return 0;
    if (seconds >= limit)
        return std::numeric_limits<qint64>::max();
    if (seconds <= -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(seconds));
}

QString countText(qint64 count, const QString &one, const QString &few, const QString &many)
{
    return QString::number(count) + u' ' + russianCountForm(count, one, few, many);
}

// Canonical decomposition without combining marks, case-folded: the form in which "Ёлка" and
// "елка", "й" and "и" are the same text.
QString searchForm(const QString &text)
{
    QList<uint> codePoints = text.normalized(QString::NormalizationForm_D).toUcs4();
    codePoints.removeIf([](uint codePoint) { return QChar::isMark(char32_t(codePoint)); });
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()), codePoints.size()).toCaseFolded();
}

} // namespace

QString formatDuration(double seconds)
{
    const qint64 s = wholeSeconds(seconds);
    if (s >= 3600)
        return QString::asprintf("%lld ч %lld мин", (long long)(s / 3600), (long long)(s / 60 % 60));
    const qint64 minutes = s / 60;
    const qint64 rest = s % 60;
    if (rest != 0)
        return QString::asprintf("%lld мин %lld с", (long long)minutes, (long long)rest);
    return QString::asprintf("%lld мин", (long long)minutes);
}

QString shortDuration(double seconds)
{
    const qint64 s = wholeSeconds(seconds);
    if (s <= 59)
        return QString::asprintf("%lld с", (long long)s);
    if (s < 3600)
        return QString::asprintf("%lld м", (long long)(s / 60));
    return QString::asprintf("%lld ч %lld м", (long long)(s / 3600), (long long)(s / 60 % 60));
}

QString meetingsCountText(qint64 count)
{
    static const QString one = QStringLiteral("встреча"), few = QStringLiteral("встречи"), many = QStringLiteral("встреч");
    return countText(count, one, few, many);
}

QString subprojectsCountText(qint64 count)
{
    static const QString one = QStringLiteral("подпроект"), few = QStringLiteral("подпроекта"),
                         many = QStringLiteral("подпроектов");
    return countText(count, one, few, many);
}

QString chatsCountText(qint64 count)
{
    static const QString one = QStringLiteral("чат"), few = QStringLiteral("чата"), many = QStringLiteral("чатов");
    return countText(count, one, few, many);
}

QString linesCountText(qint64 count)
{
    static const QString one = QStringLiteral("реплика"), few = QStringLiteral("реплики"), many = QStringLiteral("реплик");
    return countText(count, one, few, many);
}

QString timestampText(double seconds)
{
    const qint64 s = wholeSeconds(seconds);
    const long long t = s < 0 ? 0 : s;
    if (s < 3600)
        return QString::asprintf("%02lld:%02lld", t / 60, t % 60);
    return QString::asprintf("%lld:%02lld:%02lld", t / 3600, t % 3600 / 60, t % 60);
}

bool textContains(const QString &query, const QString &text)
{
    if (query.isEmpty())
        return false;
    const QString needle = searchForm(query);
    // A query made only of marks has nothing left to look for; like an empty one it matches nothing.
    if (needle.isEmpty())
        return false;
    return searchForm(text).contains(needle);
}

} // namespace sayloom
