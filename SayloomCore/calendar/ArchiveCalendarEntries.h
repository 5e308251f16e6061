#pragma once

#include "calendar/ArchiveCalendarRange.h"
#include "foundation/Date.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <initializer_list>
#include <optional>

namespace sayloom {

// A meeting reduced to the plain values the calendar needs. `participantNames` is filled only when
// the title is the automatic default one.
struct ArchiveCalendarSource {
    QUuid id;
    QString title;
    Date start;
    double duration = 0;
    QString phaseRaw;
    QString sourceApp;
    bool interrupted = false;
    bool imported = false;
    QList<int> projectColorIndices;
    QStringList participantNames;
};

// One meeting as a calendar block.
struct ArchiveCalendarEntry {
    // Status bits. The views show one mark per block, in this order: live, interrupted, imported,
    // processing, unprocessed.
    struct Flags {
        int rawValue = 0;

        static const Flags interrupted;  // 1: the recording was cut off
        static const Flags imported;     // 4: made from an imported file
        static const Flags processing;   // 8: not live, and still being recorded or processed
        static const Flags unprocessed;  // 16: not live; the audio is kept but not yet transcribed

        constexpr Flags() = default;
        constexpr explicit Flags(int raw) : rawValue(raw) {}
        constexpr Flags(std::initializer_list<Flags> members)
        {
            for (Flags member : members)
                rawValue |= member.rawValue;
        }

        constexpr bool contains(Flags other) const { return (rawValue & other.rawValue) == other.rawValue; }
        constexpr bool isEmpty() const { return rawValue == 0; }
        constexpr void insert(Flags other) { rawValue |= other.rawValue; }
        constexpr void remove(Flags other) { rawValue &= ~other.rawValue; }
        constexpr Flags operator|(Flags other) const { return Flags(rawValue | other.rawValue); }
        constexpr Flags operator&(Flags other) const { return Flags(rawValue & other.rawValue); }
        constexpr Flags subtracting(Flags other) const { return Flags(rawValue & ~other.rawValue); }
        constexpr bool operator==(const Flags &) const = default;
    };

    QUuid id;
    QString label;
    Date start;
    double recordedLength = 0;  // seconds, never negative
    bool isLive = false;
    std::optional<int> colorIndex;
    QString app;
    Flags flags;
    // The participant line, present only when the title is the automatic default or blank.
    std::optional<QString> placeholderPeople;

    // What the block shows: the participant line when there is one and `dominantApp` is this
    // entry's app (the app then goes without saying), else the label.
    QString displayLabel(const std::optional<QString> &dominantApp) const;

    bool operator==(const ArchiveCalendarEntry &) const = default;
};

inline constexpr ArchiveCalendarEntry::Flags ArchiveCalendarEntry::Flags::interrupted = ArchiveCalendarEntry::Flags(1);
inline constexpr ArchiveCalendarEntry::Flags ArchiveCalendarEntry::Flags::imported = ArchiveCalendarEntry::Flags(4);
inline constexpr ArchiveCalendarEntry::Flags ArchiveCalendarEntry::Flags::processing = ArchiveCalendarEntry::Flags(8);
inline constexpr ArchiveCalendarEntry::Flags ArchiveCalendarEntry::Flags::unprocessed = ArchiveCalendarEntry::Flags(16);

// The content of an entry's popover, filled by the main window.
struct ArchiveCalendarEntryDetail {
    QUuid id;
    QString title;
    QString when;
    QString app;
    QStringList projects;
    QStringList people;
    int morePeople = 0;
    int unnamedCount = 0;
    std::optional<QString> summaryPreview;
    QStringList notes;

    bool operator==(const ArchiveCalendarEntryDetail &) const = default;
};

namespace ArchiveCalendarEntries {

// Shortest length a block is shown with.
inline constexpr double minimumVisibleSeconds = 900;
// The app of an imported meeting that names none.
QString importedAppName();

ArchiveCalendarEntry entry(const ArchiveCalendarSource &source, bool titleIsDefault, bool isLive);

// The trimmed title unless it is the default or blank; else the app and the participant line
// joined by " · " (whichever are not empty), else "Встреча".
QString label(const QString &title, bool titleIsDefault, const QString &app, const QStringList &participantNames);

// The first two names in the locale's order (case-insensitive, numbers by value), joined by ", ".
// Without a locale of the user's own (the "C" locale) the order is the Russian one of the interface.
QString peopleLine(const QStringList &participantNames, const QLocale &locale = QLocale());

// The most frequent non-empty app; ties go to the name first in plain text order.
std::optional<QString> dominantApp(const QList<ArchiveCalendarEntry> &entries);

// Where a block ends: at least 15 minutes after its start; a live block reaches the current time,
// any other its recorded length (a negative or unknown length counting as 0).
Date visibleEnd(Date start, bool isLive, Date now, double recordedLength);

// Whether a meeting reaches into `interval`: it starts before the interval's end and its visible
// end lies after the interval's start.
bool intersects(Date start, bool isLive, const DateInterval &interval, Date now, double recordedLength);

// A one-line preview of a Markdown summary: the first paragraph (or what follows a lead word such
// as "Итог:"), at most four lines, marks removed, cut to `limit` characters with "…". None when
// nothing is left.
std::optional<QString> summaryPreview(const std::optional<QString> &summary, int limit);
QString cleanSummaryLine(const QString &line);
// The text after a lead word ("Итог: …", "TL;DR: …"), none when the line has no such lead.
std::optional<QString> summaryLead(const QString &cleanedLine);

} // namespace ArchiveCalendarEntries

} // namespace sayloom
