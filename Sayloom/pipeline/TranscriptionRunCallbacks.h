#pragma once

#include "appstate/ProcessingProgress.h"
#include "appstate/StoreLookups.h"
#include "diarization/DiarizedSpan.h"
#include "echo/MicEchoPass.h"
#include "recognition/RecognitionJudge.h"
#include "records/Speaker.h"
#include "records/Utterance.h"
#include "speech/TranscriptSegment.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace sayloom {

class AppState;

// The small functions the transcription run hands to the components it drives.
namespace TranscriptionRunCallbacks {

// Progress reporters. They may be called from any thread; each report is posted to the main
// thread and published on the run's channel there, and dropped once the state is gone.
TranscriptionProgressHandler ownerTrackProgress(QPointer<AppState> state, ProgressChannel channel);
DiarizationProgress diarizationProgress(QPointer<AppState> state, ProgressChannel channel);
FractionProgressHandler otherSideProgress(QPointer<AppState> state, ProgressChannel channel);

// The near-end confirmation of the microphone echo pass: the near-end detector on the two tracks
// over the given windows; none without a microphone track.
MicEchoPass::Confirmation nearEchoTask(std::optional<QString> micPath, QString systemPath);

// A call-roster shard merge refused because the voice sounds like another known person.
struct ShardRefusal {
    QString label;
    QString callAppName;
    QString recognisedName;
    bool operator==(const ShardRefusal &) const = default;
};

// The veto of a shard merge (voice label, call-app name): true, with the refusal recorded, when
// the voice's centroid is recognised as a known person whose name does not match the call-app
// name. The judge statistics count only with `useJudge` (off for the Nemotron engine).
class ShardVeto {
public:
    ShardVeto(QMap<QString, QList<float>> centroids, QList<StoreLookups::KnownVoice> knownVoices, bool useJudge,
              QMap<QString, RecognitionJudge::Stats> judgeStats);

    bool operator()(const QString &label, const QString &callAppName);
    const QList<ShardRefusal> &refusals() const { return m_refusals; }

private:
    QMap<QString, QList<float>> m_centroids;
    QList<StoreLookups::KnownVoice> m_knownVoices;
    bool m_useJudge = true;
    QMap<QString, RecognitionJudge::Stats> m_judgeStats;
    QList<ShardRefusal> m_refusals;
};

// One new line per segment, in segment order, spoken by the owner (not inserted anywhere).
QList<Utterance> ownerUtterances(const QList<TranscriptSegment> &segments, const Speaker &owner);

// Each label replaced by its entry in `renames` when it has one.
QList<QString> renameLabels(const QList<QString> &labels, const QMap<QString, QString> &renames);

// The spans whose embedding has no value, in order.
QList<DiarizedSpan> spansWithoutEmbedding(const QList<DiarizedSpan> &spans);

} // namespace TranscriptionRunCallbacks

} // namespace sayloom
