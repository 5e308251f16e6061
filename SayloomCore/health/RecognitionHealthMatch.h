#pragma once

#include "health/RecognitionHealth.h"

#include <QSet>

// Pieces of the back-test shared by its source files, not by its callers.
namespace sayloom::RecognitionHealth {

// The decision of `match` over candidates already ranked for the query.
Outcome decide(const Query &query, const QList<CandDist> &ranked, const QList<EnrolledSpeaker> &enrolled,
               const std::optional<RecognitionJudge> &judge, float threshold, float margin, float centeredLimit);

// The ids of the gallery's people. Only voices labelled as one of them take part in the tallies
// of wrong wins: an unnamed voice has no true owner in the gallery, so another person winning it
// is no mistake of that person's prints.
QSet<QUuid> galleryIDs(const QList<EnrolledSpeaker> &enrolled);

// `evaluate`, with or without the diagnosis (edit impacts read only health and verdicts).
Report backTest(const QList<Query> &queries, const QList<EnrolledSpeaker> &enrolled,
                const std::optional<RecognitionJudge> &judge, int coveredMeetings, int skippedMeetings,
                float threshold, float margin, double minSpeech, bool withFindings);

} // namespace sayloom::RecognitionHealth
