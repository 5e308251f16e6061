#pragma once

#include "foundation/Date.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>
#include <variant>

namespace sayloom {

// The decision logic behind the store's snapshots: when an automatic snapshot is due and which
// snapshots rotation keeps. Pure: no files, no clock; the snapshot code hands in stamps, sizes,
// the current moment and the stamps to protect.
struct BackupPolicy {
    double automaticInterval = 21600;    // seconds between two automatic snapshots
    qint64 keepLatest = 3;               // the newest snapshots always kept
    qint64 dailyDays = 7;                // calendar days, today included, keeping one snapshot each
    qint64 budgetBytes = 3221225472;     // upper bound of the bytes kept snapshots may take

    bool operator==(const BackupPolicy &) const = default;
};

// Snapshot stamps: "yyyyMMdd-HHmmss" in the local time of the snapshot calendar (the system's
// time zone, taken afresh at each use). Comparing stamps as text orders them in time.
namespace SnapshotStamp {

QTimeZone calendar();
QString stamp(Date moment, const QTimeZone &calendar);
// The moment a stamp names, or none for anything that is not exactly 15 characters with "-" at
// index 8 and ASCII digits elsewhere naming a real date and time (tested in UTC, so a local
// time skipped by a daylight-saving change still counts).
std::optional<Date> date(const QString &stamp, const QTimeZone &calendar);
// "dd.MM HH:mm" in local time, for log lines.
QString label(Date moment);

} // namespace SnapshotStamp

struct AutomaticSnapshotDecision {
    struct Throttled {
        Date newest;        // the newest snapshot
        Date nextAllowed;   // the earliest moment of the next automatic snapshot
        bool operator==(const Throttled &) const = default;
    };
    struct Due {
        bool operator==(const Due &) const = default;
    };
    std::variant<Throttled, Due> outcome = Due{};

    bool isDue() const { return std::holds_alternative<Due>(outcome); }
    bool operator==(const AutomaticSnapshotDecision &) const = default;

    // Due when no readable stamp lies at or before `now`, or `now` is at least `interval` after
    // the latest of them; snapshots dated in the future never throttle.
    static AutomaticSnapshotDecision decide(const QStringList &stamps, Date now, const QTimeZone &calendar,
                                            double interval);
};

struct RetentionPlan {
    QStringList keep;
    QStringList removeByAge;      // no keep rule holds them
    QStringList removeByBudget;   // held by a rule, dropped to bring the kept bytes under budget

    // removeByAge and removeByBudget together, sorted as text.
    QStringList removed() const;
    bool operator==(const RetentionPlan &) const = default;

    // Keeps the newest `keepLatest` past snapshots (at least one), every future one, every
    // protected one and the newest of each of the last `dailyDays` calendar days; then drops the
    // oldest kept, unprotected ones (never the newest kept) while the kept bytes exceed the
    // budget. Unreadable stamps are in no list, so rotation never deletes them.
    static RetentionPlan compute(const QStringList &stamps, const QHash<QString, qint64> &sizes, Date now,
                                 const QTimeZone &calendar, const BackupPolicy &policy,
                                 const QSet<QString> &protectedStamps);
};

} // namespace sayloom
