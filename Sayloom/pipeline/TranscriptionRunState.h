#pragma once

#include "audio/TrackProbe.h"
#include "diarization/DiarizationRouter.h"
#include "echo/MicEchoGate.h"
#include "foundation/Date.h"
#include "health/PipelineDiagnostics.h"
#include "journal/TalkHintJournal.h"
#include "pipeline/TalkCreations.h"
#include "pipeline/VoiceGrouping.h"
#include "records/Utterance.h"
#include "roster/CallRoster.h"
#include "speech/TranscriptSegment.h"

#include <QList>

#include <memory>
#include <optional>

namespace sayloom {

// What passes between the stages of one transcription run. Made at its start and dropped at its
// end; nothing of it is stored except through the meeting record, the journals and the logs.
struct TranscriptionRunState {
    PipelineDiagnostics diagnostics;
    Date runStart{0};
    bool importedMixedTrack = false;
    bool talkConfirmsNearest = true;
    bool talkAbsorbsShards = true;
    bool talkCreatesPeople = true;
    bool talkVetoesAbsent = true;
    std::optional<CallRoster> roster;
    // Whether the context held changes of others before the run touched it (a failed save of the
    // run then takes back only the run's own changes).
    bool contextHadOtherChanges = false;

    // Track checks.
    std::optional<double> micDuration;
    std::optional<double> systemDuration;
    std::optional<TrackProbe::Answer> micProbe;
    std::optional<TrackProbe::Answer> systemProbe;
    bool micSilent = true;      // absent or silent
    bool systemSilent = true;

    TalkHintJournal::DecisionCollector collector;

    // The owner's speech.
    Date micStart{0};
    QList<TranscriptSegment> micSegments;

    // The other side.
    Date diarizationStart{0};
    std::optional<DiarizationRouter::Outcome> diarization;
    QList<DiarizedSpan> spans;
    DiarizerEngine engine = DiarizerEngine::offline;
    bool echoRemovedEverySpan = false;
    std::optional<VoiceGroups> voices;

    // The people to be named after call-app names, applied by the finish.
    std::shared_ptr<TalkCreations> talkCreations = std::make_shared<TalkCreations>();
    // The microphone gate of this run's echo pass; none when the pass did not gate the microphone.
    std::optional<MicEchoGate> micGate;
    // The new utterances of the meeting, not yet inserted: the other side's first.
    QList<Utterance> lines;

    bool micReadable() const { return micProbe && !micProbe->isUnreadable(); }
    bool systemReadable() const { return systemProbe && !systemProbe->isUnreadable(); }
};

} // namespace sayloom
