#pragma once

#include "foundation/Cancellation.h"
#include "meetingheader/ReviewDeck.h"
#include "shareddirectory/SharedDirectory.h"
#include "shareddirectory/SharedSuggestions.h"
#include "store/ModelActor.h"
#include "store/PersistentIdentifier.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace sayloom {

class Meeting;

// A line whose voice sounds closer to another participant: that participant's display name and
// own distance minus that participant's distance (always above 0.05).
struct DoubtInfo {
    QString name;
    float gap = 0;
    bool operator==(const DoubtInfo &) const = default;
};

// Everything the meeting page shows about doubtful recognition in one meeting.
struct MeetingAuditResult {
    QHash<QUuid, DoubtInfo> doubts;                                   // by line id
    QList<ReviewCardModel> cards;                                     // the review deck
    QHash<QUuid, QList<QUuid>> voiceOrder;                            // by line id, nearest voice first
    QHash<QUuid, SharedSuggestions::Suggestion> directorySuggestions; // by the voice's speaker id

    bool isEmpty() const { return doubts.isEmpty() && cards.isEmpty() && voiceOrder.isEmpty() && directorySuggestions.isEmpty(); }
};

// The identity of one audit run on the page: a new signature or a raised retry starts a new run.
struct AuditTaskKey {
    qint64 signature = 0;
    int retry = 0;
    bool operator==(const AuditTaskKey &) const = default;
};

namespace MeetingAudit {

inline constexpr int voiceOrderLimit = 5;

struct Computed {
    QHash<QUuid, DoubtInfo> doubts;
    QList<ReviewCardModel> cards;
    QHash<QUuid, QList<QUuid>> voiceOrder;
};

// Doubts, review cards and voice order of the meeting's live lines; none when the token was found
// cancelled (before sampling, at every line while sampling, or right after).
std::optional<Computed> compute(const Meeting &meeting, const CancellationToken &cancellation);
// The same with the question "cancelled?" asked at each of those checks.
std::optional<Computed> compute(const Meeting &meeting, const std::function<bool()> &isCancelled);
// The review deck from the lines and the audit's doubts, in the review queue's order.
QList<ReviewCardModel> buildReviewCards(const Meeting &meeting, const QList<Utterance> &lines,
                                        const QList<AttributionAudit::Doubt<QUuid>> &doubts);
// The suggestions without those dismissed before ("<speaker id>|<record id>" among `dismissed`).
QList<SharedSuggestions::Suggestion> withoutDismissed(const QList<SharedSuggestions::Suggestion> &suggestions,
                                                      const QSet<QString> &dismissed);
// The dismissed keys stored in the settings.
QSet<QString> dismissedKeys();

} // namespace MeetingAudit

// Runs the audit of one meeting on a context of its own, off the main thread, and hands back a
// plain result; it never writes. A meeting that is gone, a failed fetch or a cancellation at any
// check give the empty result, never a partial one.
class MeetingAuditBuilder : public ModelActor {
public:
    explicit MeetingAuditBuilder(std::shared_ptr<ModelContainer> container);

    // `records`: the team directory's resolved people (empty when it is not used); `dismissed`:
    // the suggestion keys the user declined before.
    QCoro::Task<MeetingAuditResult> build(std::optional<PersistentIdentifier> identifier, QUuid meetingID,
                                          QList<SharedDirectory::ResolvedRecord> records, QSet<QString> dismissed,
                                          CancellationToken cancellation);

    // The meeting by its identifier; only when that fetch fails, by its id.
    static std::optional<Meeting> meeting(ModelContext &context, const std::optional<PersistentIdentifier> &identifier,
                                          const QUuid &meetingID);
    static MeetingAuditResult buildNow(ModelContext &context, const std::optional<PersistentIdentifier> &identifier,
                                       const QUuid &meetingID, const QList<SharedDirectory::ResolvedRecord> &records,
                                       const QSet<QString> &dismissed, const CancellationToken &cancellation);
};

} // namespace sayloom
