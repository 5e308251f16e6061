#pragma once

#include "foundation/Date.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <optional>

namespace sayloom {

class Meeting;
class ModelContext;

// What the assistant's day digest reads: the day's meetings, one small value per meeting, the day
// text for the language model and a signature of the day's content that tells a current digest
// from a stale one. Lengths are user-perceived characters.
namespace DayDigest {

inline constexpr qsizetype excerptLimit = 3000;

// One meeting of the day as the digest reads it.
struct MeetingInput {
    QString title;
    Date startedAt;
    double duration = 0;
    QStringList participants;        // live participant speakers' names, empty ones left out
    std::optional<QString> summary;  // trimmed; none when nothing remains
    std::optional<QString> excerpt;  // the transcript's start, only when not busy and without summary
    bool busy = false;

    MeetingInput() = default;
    MeetingInput(QString title, Date startedAt, double duration, QStringList participants,
                 std::optional<QString> summary, std::optional<QString> excerpt, bool busy);
    MeetingInput(const Meeting &meeting, bool busy);

    bool operator==(const MeetingInput &) const = default;
};

// The meetings that started in [start, end) and are not being recorded, earliest first. None when
// the store could not be read: a failed read is not an empty day, and callers must not store a
// digest of it.
std::optional<QList<Meeting>> dayMeetings(Date start, Date end, ModelContext &context);
// "<UUID>:<b|s|t>" per meeting (busy, with summary, transcript only), sorted, joined by ",".
QString signature(const QList<Meeting> &meetings, const QSet<QUuid> &busyMeetingIDs);
// The day text for the model: "День: …. Встреч: N." and a block per meeting.
QString prompt(const QList<MeetingInput> &inputs, const QString &dayLabel, const QTimeZone &zone);
// "17 декабря".
QString dayLabel(Date date, const QTimeZone &zone);

} // namespace DayDigest

// When a stored day digest is stale and when one is started without the user asking.
namespace DayDigestPolicy {

inline constexpr qint64 minimumMeetings = 2;

struct Input {
    bool llmConfigured = false;
    qint64 meetingCount = 0;
    std::optional<QString> builtSignature;
    bool hasDigest = false;
    QString currentSignature;
    bool anyBusy = false;
    bool running = false;
    std::optional<QString> lastAutoAttempt;

    bool operator==(const Input &) const = default;
};

bool isStale(const Input &input);
bool shouldAutoRun(const Input &input);

} // namespace DayDigestPolicy

} // namespace sayloom
