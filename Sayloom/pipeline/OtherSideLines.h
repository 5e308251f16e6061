#pragma once

#include "diarization/DiarizedSpan.h"
#include "recognition/SpeakerTurns.h"
#include "records/Utterance.h"
#include "speech/TranscriptSegment.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace sayloom {

class PipelineDiagnostics;
struct TranscriptionRunContext;
struct TranscriptionRunState;
namespace MicEchoPass {
struct Outcome;
}
struct VoiceHooks;

// The other side's lines: the system track transcribed turn by turn, the owner's transcript
// cleaned of the other side's echo, cross-talk duplicates removed, and one new utterance per
// recognised segment, named by its voice.
namespace OtherSideLines {

// A new utterance of the other side with its voice label (not inserted anywhere).
struct VoiceLine {
    Utterance utterance;
    QString label;
};

// The voices in order of their first turn, each with its turns' segments in turn order.
struct VoiceLists {
    QList<QString> labels;
    QList<QList<TranscriptSegment>> lines;
};
VoiceLists voiceLists(const QList<SpeakerTurns::Turn> &turns, const QList<QList<TranscriptSegment>> &turnSegments);

// The mean of the embeddings of the spans that overlap [start, end] by more than zero seconds,
// each weighted by its overlap; none when no span with an embedding overlaps.
std::optional<QList<float>> spanEmbedding(const QList<DiarizedSpan> &spans, double start, double end);

// The spans whose label at the same position is not in `excluded`, in order.
QList<DiarizedSpan> spansExcludingVoices(const QList<DiarizedSpan> &spans, const QList<QString> &labels,
                                         const QSet<QString> &excluded);

// The voices' lines after cross-talk de-duplication, with the lines that report it.
struct Deduplicated {
    QList<QList<TranscriptSegment>> lines;
    QStringList log;
};
Deduplicated dedupeOverlaps(const QList<QString> &labels, const QList<QList<TranscriptSegment>> &lines,
                            const QList<DiarizedSpan> &spans);

// Cross-talk de-duplication over the voices' lines: the same voices, in order, with their lines
// shortened or removed; every removal logged. `spans` lend the lines their embeddings.
QList<QList<TranscriptSegment>> runOverlapDedup(const QList<QString> &labels,
                                                const QList<QList<TranscriptSegment>> &lines,
                                                const QList<DiarizedSpan> &spans, PipelineDiagnostics &diagnostics);

// The new lines of each voice with segments, in voice order, each with its span embedding and its
// voice's recognition distance (the voice is planned on its first line).
QList<VoiceLine> buildLines(const VoiceLists &voices, const QList<DiarizedSpan> &spans, const VoiceHooks &hooks);

// Every decided voice gets its speaker, then every line its speaker and recognition distance.
void nameLines(const QList<VoiceLine> &lines, const VoiceHooks &hooks);

// The microphone echo pass's answer taken into the run: its report logged, the owner's segments
// replaced, and the microphone gate built from them when the pass changed the owner's track.
void takeEchoPassAnswer(const MicEchoPass::Outcome &answer, TranscriptionRunState &state);

// The stage as the run drives it: fills the run's lines (named) and its microphone gate. Answers
// false when the meeting was deleted meanwhile (the run then ends at once). Throws the
// recogniser's errors and cancellation.
QCoro::Task<bool> transcribeOtherSide(TranscriptionRunContext &run);

} // namespace OtherSideLines

} // namespace sayloom
