#pragma once

#include "diarization/DiarizedSpan.h"
#include "recognition/SpeakerTurns.h"
#include "speech/TranscriptSegment.h"

#include <QStringList>

#include <functional>

namespace sayloom::OverlapDeduplication {

// Removes from the turns' transcripts the text that a turn only heard because another speaker
// talked over it. The meeting pipeline installs its implementation; until then the lists pass
// unchanged. `diagnostics` collects the lines the step wants shown.
using Function = std::function<QList<QList<TranscriptSegment>>(
    const QList<SpeakerTurns::Turn> &turns, const QList<QList<TranscriptSegment>> &segments,
    const QList<DiarizedSpan> &spans, QStringList &diagnostics)>;

// Installs the implementation for the whole process (an empty function restores the pass-through).
void install(Function function);

QList<QList<TranscriptSegment>> removeOverlapDuplicates(const QList<SpeakerTurns::Turn> &turns,
                                                        const QList<QList<TranscriptSegment>> &segments,
                                                        const QList<DiarizedSpan> &spans, QStringList &diagnostics);

} // namespace sayloom::OverlapDeduplication
