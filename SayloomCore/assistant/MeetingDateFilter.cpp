#include "assistant/MeetingDateFilter.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace sayloom::MeetingDateFilter {

namespace {

// N of the first match of the pattern; none for no match, a number that does not read or 0.
std::optional<qint64> count(const QRegularExpression &pattern, const QString &text)
{
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch() || match.lastCapturedIndex() < 1)
        return std::nullopt;
    bool ok = false;
    const qint64 value = match.captured(1).toLongLong(&ok);
    if (!ok || value <= 0)
        return std::nullopt;
    return value;
}

bool containsAny(const QString &text, std::initializer_list<QStringView> phrases)
{
    return std::any_of(phrases.begin(), phrases.end(), [&](QStringView phrase) { return text.contains(phrase); });
}

std::optional<Window> rolling(Date now, const std::optional<Date> &start, const QString &label)
{
    if (!start)
        return std::nullopt;
    return Window{std::min(*start, now), now, label};
}

} // namespace

std::optional<Window> window(const QString &question, Date now, const ArchiveCalendar &calendar)
{
    static const QRegularExpression dayPattern(u"за\\s+(?:последни\\w+\\s+)?(\\d+)\\s+(?:дн\\w*|день)"_s,
                                               QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression weekPattern(u"за\\s+(?:последни\\w+\\s+)?(\\d+)\\s+недел\\w+"_s,
                                                QRegularExpression::UseUnicodePropertiesOption);
    const QString text = question.toLower().replace(u'ё', u'е');
    const std::optional<Date> todayStart = calendar.startOfDay(now);

    if (const std::optional<qint64> days = count(dayPattern, text)) {
        if (auto found = rolling(now, calendar.addingDays(now, -*days), u"последние "_s + QString::number(*days) + u" дн."_s))
            return found;
    }
    if (const std::optional<qint64> weeks = count(weekPattern, text);
        weeks && *weeks <= std::numeric_limits<qint64>::max() / 7) {
        if (auto found = rolling(now, calendar.addingDays(now, -7 * *weeks),
                                 u"последние "_s + QString::number(*weeks) + u" нед."_s))
            return found;
    }
    if (text.contains(u"позавчера") && todayStart) {
        const std::optional<Date> start = calendar.addingDays(*todayStart, -2);
        const std::optional<Date> end = calendar.addingDays(*todayStart, -1);
        if (start && end)
            return Window{*start, *end, u"позавчера"_s};
    }
    if (text.contains(u"вчера") && todayStart) {
        if (const std::optional<Date> start = calendar.addingDays(*todayStart, -1))
            return Window{*start, *todayStart, u"вчера"_s};
    }
    if (text.contains(u"сегодня") && todayStart)
        return Window{*todayStart, std::max(*todayStart, now), u"сегодня"_s};
    if (containsAny(text, {u"на этой неделе", u"за последнюю неделю", u"за прошлую неделю", u"за прошедшую неделю", u"за неделю"})) {
        if (auto found = rolling(now, calendar.addingDays(now, -7), u"последняя неделя"_s))
            return found;
    }
    if (containsAny(text, {u"в этом месяце", u"за последний месяц", u"за прошлый месяц", u"за прошедший месяц", u"за месяц"})) {
        if (auto found = rolling(now, calendar.addingMonths(now, -1), u"последний месяц"_s))
            return found;
    }
    return std::nullopt;
}

} // namespace sayloom::MeetingDateFilter
