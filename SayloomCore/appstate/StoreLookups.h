#pragma once

#include "recognition/MatchRejection.h"
#include "recognition/RecognitionJudge.h"
#include "records/Meeting.h"
#include "records/Project.h"
#include "records/Speaker.h"
#include "records/Utterance.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <optional>
#include <variant>

namespace sayloom {

class ModelContext;

// The record lookups that the application state, the pipeline and the language-model passes
// share. Each runs on the thread of the context it is given; a fetch that fails answers the
// same as no match (none, an empty list or map).
namespace StoreLookups {

std::optional<Meeting> fetchMeeting(const QUuid &id, ModelContext &context);
// The same, passing a failed fetch on as the store's error, so that "gone" and "not read" stay
// apart.
std::optional<Meeting> fetchMeetingOrThrow(const QUuid &id, ModelContext &context);
std::optional<Speaker> fetchSpeaker(const QUuid &id, ModelContext &context);
std::optional<Project> fetchProject(const QUuid &id, ModelContext &context);
// The lines with these ids by id; ids without a line are absent.
QHash<QUuid, Utterance> utterancesByID(const QList<QUuid> &ids, ModelContext &context);
// The meeting's lines that still belong to a context, by `start` (ties keep the fetch order).
// A line without a meeting never matches.
QList<Utterance> meetingUtterances(const QUuid &meetingID, ModelContext &context);

// A named person other than the owner with the voiceprint vectors the gallery compares with.
struct KnownVoice {
    Speaker speaker;
    QList<QList<float>> prints;
};
// The named speakers that are not the owner and have at least one voiceprint, in fetch order.
QList<KnownVoice> fetchKnownVoices(ModelContext &context);
// The same, passing a failed fetch on as the store's error (an empty archive and an unread one are
// not the same for recognition).
QList<KnownVoice> fetchKnownVoicesOrThrow(ModelContext &context);

// The answer for one voice against the known voices.
struct EnrolledMatch {
    struct Matched {
        Speaker speaker;
        float distance = 0;
        bool learnable = false;
    };
    struct Rejected {
        MatchRejection rejection;   // indices are positions in the known-voice list given
    };
    std::variant<Matched, Rejected> value;

    const Matched *match() const { return std::get_if<Matched>(&value); }
    const MatchRejection *rejection() const
    {
        const auto *rejected = std::get_if<Rejected>(&value);
        return rejected ? &rejected->rejection : nullptr;
    }
};
// The recognition policy in force decides on the embedding against the gallery of the known
// voices (in their order); a match names the speaker of the chosen known voice.
EnrolledMatch matchEnrolled(const QList<float> &embedding, const QList<KnownVoice> &knownVoices,
                            const std::optional<RecognitionJudge::Stats> &stats);

} // namespace StoreLookups

} // namespace sayloom
