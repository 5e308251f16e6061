#pragma once

#include "foundation/Date.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace sayloom {

class Attachment;
class Bookmark;
class Meeting;
class Project;

// The plain texts about archive records that the assistant hands to the language model: the
// meeting index the model selects from, meeting blocks joined under a budget, project materials,
// the current date and the owner's sentence. Every length, budget and cut counts user-perceived
// characters. Nothing here fails; records deleted in the meantime are left out.
namespace MeetingAssistant {

// One meeting of the index.
struct IndexEntry {
    QString id;                    // upper-case UUID text
    QString title;
    QString date;                  // ru_RU medium date and short time
    qint64 durationMin = 0;        // rounded, halves away from zero
    QStringList participants;      // live participant speakers' names, empty ones left out
    std::optional<QString> summary; // trimmed; none when nothing remains

    bool operator==(const IndexEntry &) const = default;

    static IndexEntry fromMeeting(const Meeting &meeting);
    // Decodes one JSON object; `summary` may be missing, the other five keys are required.
    static std::optional<IndexEntry> fromJson(const QByteArray &json);
};

// Meeting blocks joined under a total budget.
struct AssembledContext {
    QString text;
    qsizetype includedCount = 0;
    qsizetype droppedCount = 0;
    bool truncatedMeeting = false;

    bool operator==(const AssembledContext &) const = default;
};

// "\n\n———\n\n": between meeting blocks and between project material sections.
inline const QString blockSeparator = QStringLiteral("\n\n———\n\n");

inline constexpr qsizetype apiIndexBudget = 40000;
inline constexpr qsizetype cliIndexBudget = 120000;
inline constexpr qsizetype selectionThreshold = 4;
inline constexpr qsizetype apiContextBudget = 60000;
inline constexpr qsizetype cliContextBudget = 200000;
inline constexpr qsizetype apiPerMeetingBudget = 24000;
inline constexpr qsizetype cliPerMeetingBudget = 60000;
inline constexpr qsizetype materialTextCap = 8000;
inline constexpr qsizetype materialsBudgetCap = 16000;

struct IndexResult {
    QList<IndexEntry> entries;   // newest first
    bool truncated = false;
};

// The newest meetings whose estimated sizes fit the budget; the first is always taken.
IndexResult indexEntries(const QList<Meeting> &meetings, qsizetype budget);
// The entries as one compact JSON array; "[]" when encoding fails.
QString indexJSON(const QList<IndexEntry> &entries);

struct Block {
    QString text;
    bool transcriptCut = false;
};

// Header, bookmarks, calendar block, materials, an empty line and the transcript (cut to the
// per-meeting budget unless `full`).
Block meetingBlock(const Meeting &meeting, qsizetype perMeetingBudget, bool full);
// The blocks in the given order while they fit the total budget (the first always).
AssembledContext assemble(const QList<Meeting> &meetings, qsizetype perMeetingBudget, qsizetype totalBudget);
// Every meeting's full block, with no budget.
QString fullContext(const QList<Meeting> &meetings);
QString bookmarksSection(const QList<Bookmark> &bookmarks);
QString materialsSection(const QList<Attachment> &attachments, const std::optional<QString> &label, qsizetype budget);
qsizetype materialsBudget(qsizetype perMeetingBudget, bool full);
// None when no project has attachments (or the budget is used up before the first).
std::optional<QString> projectMaterialsSection(const QList<Project> &projects, qsizetype budget);

// "четверг, 17 декабря 2026 г., 10:30" in the system time zone unless given.
QString longDateText(Date date);
QString longDateText(Date date, const QTimeZone &zone);
// The medium date with short time of the index and the "Дата:" line.
QString mediumDateText(Date date);
// The sentence that names the archive's owner; none without a name or for "я".
std::optional<QString> ownerLine(const std::optional<QString> &ownerName);

// Seconds as whole minutes, halves away from zero; 0 for a length that is not a number.
qint64 roundedMinutes(double seconds);
// The names of the meeting's participant speakers still in the store, in order, empty ones left out.
QStringList participantNames(const Meeting &meeting);

// "Важно", "Вопрос", "Задача", "Решение", "Заметка"; "Важно" for anything else.
QString bookmarkKindLabel(const QString &kindRaw);

} // namespace MeetingAssistant

} // namespace sayloom
