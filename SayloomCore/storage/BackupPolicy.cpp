#include "storage/BackupPolicy.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

namespace sayloom {

namespace SnapshotStamp {

QTimeZone calendar()
{
    return QTimeZone::systemTimeZone();
}

QString stamp(Date moment, const QTimeZone &calendar)
{
    const QDateTime local = moment.toDateTime().toTimeZone(calendar);
    return QLocale::c().toString(local, QStringLiteral("yyyyMMdd-HHmmss"));
}

std::optional<Date> date(const QString &text, const QTimeZone &calendar)
{
    if (text.size() != 15 || text[8] != u'-')
        return std::nullopt;
    for (qsizetype i = 0; i < 15; ++i) {
        if (i != 8 && (text[i] < u'0' || text[i] > u'9'))
            return std::nullopt;
    }
    auto number = [&text](qsizetype from, qsizetype length) { return text.mid(from, length).toInt(); };
    const QDate day(number(0, 4), number(4, 2), number(6, 2));
    const int hour = number(9, 2), minute = number(11, 2), second = number(13, 2);
    if (!day.isValid() || !QTime::isValid(hour, minute, second))
        return std::nullopt;
    const QDateTime moment(day, QTime(hour, minute, second), calendar);
    if (moment.isValid())
        return Date(double(moment.toSecsSinceEpoch()));
    // A local time skipped when the clocks went forward: read it with the offset in force just
    // before the change, which lands the same distance after it.
    const QDateTime asUtc(day, QTime(hour, minute, second), QTimeZone::utc());
    const int offsetBefore = calendar.offsetFromUtc(asUtc.addSecs(-86400));
    return Date(double(asUtc.toSecsSinceEpoch() - offsetBefore));
}

QString label(Date moment)
{
    return QLocale::c().toString(moment.toLocalDateTime(), QStringLiteral("dd.MM HH:mm"));
}

} // namespace SnapshotStamp

namespace {

struct Entry {
    QString stamp;
    Date moment;
};

// The readable stamps, oldest first, equal moments by stamp text.
std::vector<Entry> readable(const QStringList &stamps, const QTimeZone &calendar)
{
    std::vector<Entry> entries;
    for (const QString &stamp : stamps) {
        if (std::optional<Date> moment = SnapshotStamp::date(stamp, calendar))
            entries.push_back({stamp, *moment});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.moment != b.moment)
            return a.moment < b.moment;
        return a.stamp < b.stamp;
    });
    return entries;
}

} // namespace

AutomaticSnapshotDecision AutomaticSnapshotDecision::decide(const QStringList &stamps, Date now,
                                                            const QTimeZone &calendar, double interval)
{
    std::optional<Date> latest;
    for (const Entry &entry : readable(stamps, calendar)) {
        if (entry.moment <= now && (!latest || *latest < entry.moment))
            latest = entry.moment;
    }
    if (!latest)
        return {Due{}};
    const Date next = latest->addingSeconds(interval);
    if (now < next)
        return {Throttled{*latest, next}};
    return {Due{}};
}

QStringList RetentionPlan::removed() const
{
    QStringList all = removeByAge + removeByBudget;
    std::sort(all.begin(), all.end());
    return all;
}

RetentionPlan RetentionPlan::compute(const QStringList &stamps, const QHash<QString, qint64> &sizes, Date now,
                                     const QTimeZone &calendar, const BackupPolicy &policy,
                                     const QSet<QString> &protectedStamps)
{
    const std::vector<Entry> entries = readable(stamps, calendar);
    QSet<QString> kept;

    // Latest: the newest past snapshots.
    std::vector<const Entry *> past;
    for (const Entry &entry : entries) {
        if (entry.moment <= now)
            past.push_back(&entry);
    }
    const size_t latestCount = size_t(std::max<qint64>(1, policy.keepLatest));
    for (size_t i = past.size() > latestCount ? past.size() - latestCount : 0; i < past.size(); ++i)
        kept.insert(past[i]->stamp);

    // Future and protected.
    for (const Entry &entry : entries) {
        if (now < entry.moment || protectedStamps.contains(entry.stamp))
            kept.insert(entry.stamp);
    }

    // Daily: the newest snapshot of each of the last days, today included.
    const QDate today = now.toDateTime().toTimeZone(calendar).date();
    for (qint64 n = 0; n < policy.dailyDays; ++n) {
        const QDateTime start = today.addDays(-n).startOfDay(calendar);
        const QDateTime end = today.addDays(-n + 1).startOfDay(calendar);
        if (!start.isValid() || !end.isValid())
            continue;
        const Date from(double(start.toSecsSinceEpoch()));
        const Date to(double(end.toSecsSinceEpoch()));
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (from <= it->moment && it->moment < to) {
                kept.insert(it->stamp);
                break;
            }
        }
    }

    std::vector<const Entry *> keptList;
    for (const Entry &entry : entries) {
        if (kept.contains(entry.stamp))
            keptList.push_back(&entry);
    }
    qint64 total = 0;
    for (const Entry *entry : keptList)
        total += sizes.value(entry->stamp, 0);

    QSet<QString> droppedForBudget;
    for (size_t i = 0; i + 1 < keptList.size() && total > policy.budgetBytes; ++i) {
        if (protectedStamps.contains(keptList[i]->stamp))
            continue;
        total -= sizes.value(keptList[i]->stamp, 0);
        droppedForBudget.insert(keptList[i]->stamp);
    }

    RetentionPlan plan;
    for (const Entry &entry : entries) {
        if (!kept.contains(entry.stamp))
            plan.removeByAge.append(entry.stamp);
        else if (droppedForBudget.contains(entry.stamp))
            plan.removeByBudget.append(entry.stamp);
        else
            plan.keep.append(entry.stamp);
    }
    return plan;
}

} // namespace sayloom
