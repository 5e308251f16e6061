#pragma once

#include "foundation/Date.h"

#include <QList>
#include <QString>

#include <optional>

// The records of the evaluation files: what the corpus export, the single-meeting exports and
// the benchmark write and read. Every field name is the file's JSON key; an optional field that
// is absent is left out of the file.
namespace sayloom::EvalHarness {

// One line of a labelled meeting. Times are seconds from the start of the recording.
struct GoldUtterance {
    double start = 0;
    double end = 0;
    QString speaker;          // the person's name, "?" for a line without a person
    bool isLocalUser = false; // the owner's line
    QString text;
    bool operator==(const GoldUtterance &) const = default;
};

// The labelled transcript of one meeting ("gold-<token>.json").
struct GoldMeeting {
    QString meetingID;                  // canonical upper-case UUID text
    QString title;
    Date startedAt;
    double duration = 0;
    std::optional<QString> audioFolder;
    QList<GoldUtterance> utterances;    // ascending start
    bool operator==(const GoldMeeting &) const = default;
};

// One diarizer span of an audio file, in seconds from the file's start.
struct CachedSpan {
    double start = 0;
    double end = 0;
    QString speakerId;      // the diarizer's raw cluster label
    QList<float> embedding; // possibly empty
    bool operator==(const CachedSpan &) const = default;
};

// The spans of one audio file ("spans-<token>.json"). `registry` is the source tag of the span
// mode; absent for spans of the carried mode.
struct SpanCache {
    QString source;
    QList<CachedSpan> spans;
    std::optional<QString> registry;
    bool operator==(const SpanCache &) const = default;
};

// One row of a corpus manifest.
struct CorpusEntry {
    QString meetingID;
    QString token;
    QString title;
    Date startedAt;
    double duration = 0;
    qint64 systemSpeakers = 0;
    qint64 utterances = 0;
    bool hasSpans = false;
    qint64 spanCount = 0;
    bool operator==(const CorpusEntry &) const = default;
};

// "manifest.json" of a corpus folder: the meetings, oldest first.
struct CorpusManifest {
    QList<CorpusEntry> meetings;
    bool operator==(const CorpusManifest &) const = default;
};

// One person of an exported voiceprint gallery.
struct GalleryEntry {
    QString name;
    QList<QList<float>> prints;
    bool operator==(const GalleryEntry &) const = default;
};

struct RecoSummary {
    float threshold = 0;
    qint64 enrolledQueries = 0;
    qint64 correct = 0;
    qint64 confused = 0;
    qint64 falseReject = 0;
    qint64 novelQueries = 0;
    qint64 falseAccept = 0;
    double recall = 0;
    double confusionRate = 0;
    double falseRejectRate = 0;
    double falseAcceptRate = 0;
    bool operator==(const RecoSummary &) const = default;
};

struct DiarSummary {
    qint64 meetingsScored = 0;
    double speechWeightedAccuracy = 0;
    double meanAccuracy = 0;
    qint64 totalSplit = 0;
    qint64 totalMerge = 0;
    bool operator==(const DiarSummary &) const = default;
};

// The benchmark's result ("scorecard.json" and the baselines).
struct Scorecard {
    qint64 meetings = 0;
    qint64 meetingsWithSpans = 0;
    RecoSummary recognitionDefault;
    QList<RecoSummary> recognitionSweep;
    DiarSummary diarization;
    bool operator==(const Scorecard &) const = default;
};

// The frozen result of the chronological replay.
struct ReplaySnapshot {
    qint64 meetings = 0;
    double correctShare = 0;
    double confusedShare = 0;
    double missedShare = 0;
    double newcomerShare = 0;
    double archiveAccuracy = 0;
    qint64 identities = 0;
    qint64 realPeople = 0;
    std::optional<double> mergedShare;
    std::optional<double> fragmentedShare;
    bool operator==(const ReplaySnapshot &) const = default;
};

} // namespace sayloom::EvalHarness
