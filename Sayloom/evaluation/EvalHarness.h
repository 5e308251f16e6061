#pragma once

#include "diarization/DiarizedSpan.h"
#include "evaluation/EvalRecords.h"
#include "health/SpeakerEval.h"
#include "records/Records.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace sayloom {

class ModelContext;

// The evaluation harness: helpers that the corpus export, the single-meeting exports, the probes
// and the benchmark share.
namespace EvalHarness {

// The first 8 characters of a meeting id's canonical text: names the meeting's evaluation files.
QString meetingToken(const QUuid &id);

// The gold record of a stored meeting: its live lines in ascending start (equal starts keep the
// store's order), each with its person's name ("?" without one) and whether it is the owner's.
// Runs where the meeting's context lives.
GoldMeeting makeGoldMeeting(const Meeting &meeting);

// The label with the highest score (missing from the map: 0); among equal scores the one first in
// plain text order. None for an empty list.
std::optional<QString> topScoredLabel(const QStringList &labels, const QHash<QString, double> &scores);

// One voice's tally in a meeting: total seconds, seconds of lines with an embedding, number of
// lines and the lines' time ranges.
struct VoiceTally {
    double seconds = 0;
    double secondsWithEmbedding = 0;
    int lines = 0;
    QList<std::pair<double, double>> ranges;
};
// The `secondsWithEmbedding` of every voice, in the map's order.
QList<double> secondsWithEmbedding(const QMap<QString, VoiceTally> &tallies);

// The one stored meeting whose id, in lower case, begins with the prefix in lower case. A failed
// fetch, no match and several matches write their line on standard error and end the command
// with status 1.
Meeting findMeeting(const QString &prefix, ModelContext &context);
// The meetings of `meetings` matching the prefix as `findMeeting` does, in their order.
QList<Meeting> meetingsWithPrefix(const QString &prefix, const QList<Meeting> &meetings);

// Seconds of each label's overlap with [from, to]: a span adds to the label its raw speaker maps
// to in `canonical` (itself without an entry).
QMap<QString, double> overlapByLabel(const QList<CachedSpan> &spans, const QMap<QString, QString> &canonical,
                                     double from, double to);

CachedSpan cachedSpan(const DiarizedSpan &span);

// ---- Scoring cached spans against gold ------------------------------------------------------

// Per person of the far side, the duration-weighted mean of the embeddings of the spans whose
// largest overlap is with that person's lines (equal overlaps: the name first in text order).
QMap<QString, QList<float>> goldSpeakerCentroids(const GoldMeeting &gold, const QList<CachedSpan> &spans);

// The clustering settings a report runs under.
struct ClusteringSettings {
    bool tighterClusterMerge = true;
    bool absorbMicroClusters = true;
    static ClusteringSettings current();
};
// The clustering threshold for spans of the tagged mode: 0.4 for Nemotron spans, else 0.34 with
// the tighter merge and 0.4 without.
float clusteringThreshold(const std::optional<QString> &tag, const ClusteringSettings &settings);

// The spans' raw clusters merged under the settings, scored against the far side's gold lines.
SpeakerEval::Report diarizationReport(const GoldMeeting &gold, const QList<CachedSpan> &spans,
                                      const std::optional<QString> &tag, const ClusteringSettings &settings);
SpeakerEval::Report diarizationReport(const GoldMeeting &gold, const QList<CachedSpan> &spans,
                                      const std::optional<QString> &tag);

} // namespace EvalHarness

} // namespace sayloom
