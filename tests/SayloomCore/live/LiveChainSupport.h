#pragma once

#include "live/LiveAudioIntake.h"
#include "live/LiveLine.h"
#include "live/LivePhraseDecoder.h"
#include "live/LivePipeline.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace sayloom::testing {

// What was said when, on the recording's time axis.
struct SpokenLine {
    double start = 0;
    double end = 0;
    QString text;
};

// The pipeline's decoder seam answered from a script: a phrase hears the words of the script whose
// middle falls inside it (each line's words spread evenly over the line), as one segment per
// script line and one "▁"-marked token per word. Every call is recorded.
class ScriptedDecoder : public LivePhraseDecoder {
public:
    explicit ScriptedDecoder(QList<SpokenLine> script) : m_script(std::move(script)) {}

    QCoro::Task<LiveDecodeResult> decode(std::vector<float> samples, double start) override;
    static LiveDecodeResult answer(const QList<SpokenLine> &script, double start, double end);

    struct Call {
        double start = 0;
        double end = 0;
    };
    QList<Call> calls;

private:
    QList<SpokenLine> m_script;
};

// A 48 kHz mono track of quiet noise (about −60 dBFS) with louder noise bursts ("speech") at
// the given stretches.
std::vector<float> burstTrack(double seconds, const QList<std::pair<double, double>> &bursts, unsigned seed = 1);

// Russian speech of espeak-ng (`voice` e.g. "ru" or "ru+m3") at 48 kHz mono through sox, cached
// for the test run. Fails the calling test and returns nothing when a tool fails.
std::vector<float> spokenClip(const QString &text, const QString &voice);

// Places `clip` at `at` seconds of a 48 kHz track, scaled by `gain`.
void placeClip(std::vector<float> &track, const std::vector<float> &clip, double at, float gain = 1.0f);

// Feeds two 48 kHz tracks to an intake as the capture does (10 ms buffers, the microphone with
// host times) and runs one pipeline step after each 0.25 s; the system track may arrive `systemLag`
// seconds late. Finishes the pipeline when asked and answers its statistics.
struct ChainRun {
    std::shared_ptr<LiveAudioIntake> intake = std::make_shared<LiveAudioIntake>();
    QList<LiveUpdate> updates;
    LiveTranscriptLines lines;

    std::function<void(const LiveUpdate &)> collector();
    LivePipeline::Stats run(LivePipeline &pipeline, const std::vector<float> &system, const std::vector<float> &mic,
                            double t0, double systemLag = 0, bool finish = true);
    QStringList finalTexts() const;
};

} // namespace sayloom::testing
