#pragma once

#include "echo/EchoParameters.h"
#include "echo/FarEcho.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The near-end echo detector. Without headphones the microphone hears the loudspeakers: the
// other side's speech (the system track) reaches the microphone track a little later and weaker.
// From the level envelopes of both tracks the detector decides whether the microphone carries such
// a copy, with which delay and attenuation, and whether the owner is also heard alone. A copy
// that is attenuated and accompanied by the owner's solo speech is echo of this room; a copy
// without any solo speech is a loop (the system sound fed into the microphone input) and is left
// alone.
//
// Time runs in envelope frames of `Params::envelope.frame`. A lag of k frames means that system
// frame t corresponds to microphone frame t + k: a positive lag is a microphone copy that comes
// later than the system sound.
namespace sayloom::NearEcho {

struct Estimate {
    double lag = 0;            // delay of the copy behind the system sound, seconds
    qint64 votes = 0;          // of the winning bin with both neighbours
    qint64 strongWindows = 0;  // windows whose best correlation reached `voteCorr`
    qint64 windows = 0;        // windows with enough system activity to be searched
    float gain = 0;            // copy level minus system level over co-active frames, dB
    double micOnly = 0;        // share of the microphone's active frames with the owner alone
    double systemOnly = 0;     // share of the system's active frames with a silent microphone

    bool operator==(const Estimate &) const = default;
};

struct Verdict {
    std::optional<Estimate> estimate;   // none when no copy of the system track was found
    bool confirmed = false;             // the copy is acoustic echo of this room

    bool operator==(const Verdict &) const = default;
};

// A closed range of seconds on the meeting timeline.
using Span = std::pair<double, double>;

// The estimate over the reference frames [firstFrame, endFrame) of the system timeline, or over
// the whole recording; none when no copy shows.
std::optional<Estimate> estimate(const FarEcho::Track &mic, const FarEcho::Track &system, const Params &params,
                                 qint64 firstFrame, qint64 endFrame, bool wholeRecording);
// The verdict rule: the copy is this room's echo when the owner is heard alone in at least
// `floorMicOnly` of the microphone's active frames and the copy stays within the gain allowance
// (`maxGainDB`; `maxGainLateDB` for copies at least `minLateLag` late; `maxGainMicOnlyDB` with
// `minMicOnly` solo speech at a lag of at least `minLagMicOnly`).
bool confirms(const Estimate &estimate, const Params &params);
// The estimate judged by `confirms`.
Verdict verdict(const FarEcho::Track &mic, const FarEcho::Track &system, const Params &params, qint64 firstFrame,
                qint64 endFrame, bool wholeRecording);
// The span verdicts after the loop rule: when any span looks like a loop, each keeps its
// confirmation only with enough solo speech of its own; otherwise a confirmed whole recording
// confirms every span. The estimates stay as they are.
QList<Verdict> settleVerdicts(QList<Verdict> spans, const Verdict &whole, const Params &params);

// One settled verdict per span on two tracks. A span whose bounds are not finite numbers gets a
// verdict without an estimate.
QList<Verdict> verdicts(const FarEcho::Track &mic, const FarEcho::Track &system, const QList<Span> &spans,
                        const Params &params);

// The same on two files: the microphone envelope is loaded first, the system one after it, and
// the vote runs on the thread pool. Never throws; none when either track cannot be read or gives
// an empty envelope.
QCoro::Task<std::optional<QList<Verdict>>> detect(QString micPath, QString systemPath, QList<Span> spans,
                                                  Params params);
// The verdict for the whole recording (the single span [0, 10^9] seconds).
QCoro::Task<std::optional<Verdict>> detectWhole(QString micPath, QString systemPath, Params params);

} // namespace sayloom::NearEcho
