#include "settingswindow/MicrophoneUsersList.h"

#include <QDateTime>
#include <QLocale>

using namespace Qt::StringLiterals;

namespace sayloom::MicrophoneUsersList {

QList<Entry> rows(const QList<Entry> &listeners, const std::set<QString> &ignoredKeys)
{
    QList<Entry> result = listeners;
    std::set<QString> present;
    for (const Entry &entry : listeners)
        present.insert(entry.key);
    // A std::set iterates in ascending key order.
    for (const QString &key : ignoredKeys) {
        if (!present.contains(key))
            result.append({key, QString(), std::nullopt, true});
    }
    return result;
}

QString displayName(const Entry &entry)
{
    return entry.name.isEmpty() ? entry.key : entry.name;
}

QString timeText(Date moment, Date now, const QTimeZone &zone)
{
    const QDateTime local = moment.toDateTime().toTimeZone(zone);
    const QDate today = now.toDateTime().toTimeZone(zone).date();
    // The user's locale; the bare C locale of a session without one reads as the interface's Russian.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::Russian, QLocale::Russia);
    const QString clock = locale.toString(local.time(), QLocale::ShortFormat);
    if (local.date() == today)
        return u"сегодня, "_s + clock;
    if (local.date() == today.addDays(-1))
        return u"вчера, "_s + clock;
    return locale.toString(local.date(), QLocale::ShortFormat) + u", "_s + clock;
}

QString details(const Entry &entry, Date now, const QTimeZone &zone)
{
    if (!entry.lastSeen)
        return u"исключено, пока не встречалось"_s;
    if (entry.isStable)
        return entry.key + u" · "_s + timeText(*entry.lastSeen, now, zone);
    return u"не опознано · "_s + timeText(*entry.lastSeen, now, zone);
}

QString excludedCount(const std::set<QString> &ignoredKeys)
{
    if (ignoredKeys.empty())
        return {};
    return u"исключено: "_s + QString::number(qint64(ignoredKeys.size()));
}

} // namespace sayloom::MicrophoneUsersList
