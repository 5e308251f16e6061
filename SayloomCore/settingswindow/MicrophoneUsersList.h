#pragma once

#include "foundation/Date.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>
#include <set>

namespace sayloom {

// The rows of the recording pane's list of programs that have used the microphone: every
// remembered program, then a placeholder row for every excluded key the list does not hold, so
// that an exclusion stays visible with its tick. Also the texts of a row.
namespace MicrophoneUsersList {

struct Entry {
    QString key;
    QString name;
    std::optional<Date> lastSeen;   // none: a placeholder, never seen
    bool isStable = true;
    bool operator==(const Entry &) const = default;
};

// The remembered programs in their order, then the excluded keys without a row, ascending.
QList<Entry> rows(const QList<Entry> &listeners, const std::set<QString> &ignoredKeys);

QString displayName(const Entry &entry);
// "сегодня, 14:05", "вчера, 09:30", or the short date with the time for another day, in `zone`.
QString timeText(Date moment, Date now, const QTimeZone &zone = QTimeZone::systemTimeZone());
// "исключено, пока не встречалось" for a placeholder; "<key> · <time>" for a program;
// "не опознано · <time>" for a process without a lasting identity.
QString details(const Entry &entry, Date now, const QTimeZone &zone = QTimeZone::systemTimeZone());
// "исключено: 3", or empty with no exclusions.
QString excludedCount(const std::set<QString> &ignoredKeys);

inline const QString header = QStringLiteral("Приложения, которые слушают микрофон");
inline const QString footer = QStringLiteral(
    "Отметьте те, чьё обращение к микрофону НЕ считать звонком — запись из-за них не начнётся. Если вместе с отмеченным "
    "приложением микрофон займёт любое другое, запись начнётся как обычно.");
inline const QString emptyText = QStringLiteral(
    "Пока никто не занимал микрофон. Список пополняется сам — как только приложение обратится к микрофону, оно появится "
    "здесь.");
inline const QString refreshTitle = QStringLiteral("Обновить");
inline const QString refreshHelp = QStringLiteral("Посмотреть, кто держит микрофон прямо сейчас, и добавить их в список.");
inline const QString clearTitle = QStringLiteral("Очистить список");
inline const QString clearHelp = QStringLiteral(
    "Убрать накопленные записи. Отметки «не считать звонком» сохранятся — приложение вернётся в список с той же "
    "галочкой, когда снова займёт микрофон.");
inline const QString excludeTitle = QStringLiteral("Не считать звонком");
inline const QString excludeHelp = QStringLiteral("Не начинать запись, когда микрофон занимает только это приложение.");
inline const QString cannotExclude = QStringLiteral("нельзя исключить");
inline const QString cannotExcludeHelp = QStringLiteral(
    "Это приложение не удалось опознать: у него нет постоянного идентификатора, поэтому исключение перестало бы "
    "работать после перезапуска.");
inline const QString liveMark = QStringLiteral("сейчас");
inline const QString liveMarkHelp = QStringLiteral("Это приложение занимает микрофон прямо сейчас.");

} // namespace MicrophoneUsersList

} // namespace sayloom
