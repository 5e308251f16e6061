#pragma once

#include "foundation/Actor.h"
#include "live/LiveAudioIntake.h"
#include "live/LiveCueBuffer.h"
#include "live/LiveLine.h"
#include "live/LivePhraseDecoder.h"
#include "live/LivePhraseSegmenter.h"
#include "live/LiveResampler.h"

#include <QCoroTask>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sayloom {

// Turns the audio of one live session into the stream of live updates. Each step takes what the
// intake queued, resamples it to 16 kHz, cuts it into phrases per track, decodes queued phrases in
// order of their end (system first on equal ends, at most 8 waiting), cleans the other side's voice
// out of microphone lines (withdrawing or correcting lines already shown when later system text
// shows they were echo), labels and splits system lines by the call application's cues, and, when
// no final phrase waits, decodes the phrases still being spoken for interim text. Its state lives
// on its own thread; the owner awaits one operation at a time.
class LivePipeline : private Actor {
public:
    using Track = LiveAudioIntake::Track;

    struct Stats {
        qint64 phrases = 0;
        qint64 lines = 0;
        double audioSeconds = 0;
        double decodeSeconds = 0;
        qint64 interimDecodes = 0;
        double interimAudioSeconds = 0;
        double interimDecodeSeconds = 0;
        qint64 droppedPhrases = 0;
        qint64 splitPhrases = 0;
        qint64 echoDroppedLines = 0;
        qint64 echoRetracted = 0;
        qint64 failures = 0;
        double latencySum = 0;
        double latencyMax = 0;
        bool operator==(const Stats &) const = default;
    };

    struct Configuration {
        std::shared_ptr<LiveAudioIntake> intake;
        std::shared_ptr<LiveCueBuffer> cues;
        std::shared_ptr<LivePhraseDecoder> decoder;
        std::optional<QString> ownerName;
        // Called on the pipeline's thread, in order.
        std::function<void(const LiveUpdate &)> emit;
        // Wall-clock seconds; only decode durations are measured with it.
        std::function<double()> clock;
        qint64 session = 0;
    };

    static constexpr qsizetype maxQueuedPhrases = 8;
    static constexpr double resetGap = 0.12;            // seconds
    static constexpr double interimAudio = 1.2;         // seconds of new audio per interim decode
    static constexpr double recentSystemSeconds = 60;
    static constexpr double recentMicSeconds = 30;
    static constexpr double echoReach = 5;

    explicit LivePipeline(Configuration configuration);
    ~LivePipeline() override;

    QCoro::Task<> step();
    QCoro::Task<Stats> finish();
    // From now on a step does no interim decoding.
    QCoro::Task<> requestStop();
    // Feeds one chunk directly (the replay feeds its file audio this way).
    QCoro::Task<> ingest(std::vector<float> samples, Track track, double sampleRate, double time);

private:
    struct Queued {
        Track track;
        LivePhraseSegmenter::Phrase phrase;
    };
    struct RecentMic {
        qint64 id = 0;
        QList<TranscriptSegment> original;
        QString shown;
        double start = 0;
        double end = 0;
    };
    struct InterimState {
        long long serial = 0;
        double decodedUntil = 0;
    };
    struct InterimRequest {
        long long serial = 0;
        LivePhraseSegmenter::Phrase phrase;
    };
    struct Outcome {
        std::optional<LiveDecodeResult> result;   // none: the decode failed
        bool cancelled = false;
        double seconds = 0;
    };

    static size_t index(Track track) { return track == Track::system ? 0 : 1; }

    QCoro::Task<> decodeQueue();
    QCoro::Task<> interimPass();
    QCoro::Task<Outcome> decodeTimed(const LivePhraseSegmenter::Phrase &phrase);

    void takeAndIngest();
    void ingestNow(const std::vector<float> &samples, Track track, double rate, double time);
    void enqueue(Track track, LivePhraseSegmenter::Phrase phrase);
    std::optional<Queued> popQueue();
    void finishDecode(Queued entry, const Outcome &outcome);
    void micLines(const LivePhraseSegmenter::Phrase &phrase, const QList<TranscriptSegment> &segments);
    void systemLines(const LivePhraseSegmenter::Phrase &phrase, const LiveDecodeResult &result);
    std::optional<InterimRequest> interimRequest(Track track);
    void finishInterim(Track track, const InterimRequest &request, const Outcome &outcome);
    QList<TranscriptSegment> echoFilter(const QList<TranscriptSegment> &segments, double start, double end) const;
    void retractEchoes(const QList<TranscriptSegment> &systemSegments);
    void clearInterim(Track track, double until);
    void dropInterimLine(Track track);
    void countLatency(double phraseEnd);
    LiveLine finalLine(Track track, const QList<TranscriptSegment> &segments, const LiveSpeaker &speaker,
                       double fallbackTime);
    LiveSpeaker labelPhrase(double start, double end) const;
    void emitPending();
    void flushSegmenters();
    void clearAllInterims();

    Configuration m_configuration;
    // Everything below belongs to the pipeline's thread.
    std::array<LiveResampler, 2> m_resamplers;
    std::array<LivePhraseSegmenter, 2> m_segmenters;
    std::array<std::optional<double>, 2> m_expected;
    std::vector<Queued> m_queue;
    QList<TranscriptSegment> m_recentSystem;
    QList<TranscriptSegment> m_systemInterim;
    std::vector<RecentMic> m_recentMic;
    std::array<std::optional<InterimState>, 2> m_interimState;
    std::array<std::optional<long long>, 2> m_interimShown;
    double m_audioHead = 0;
    qint64 m_nextID = 0;
    bool m_stopRequested = false;
    LiveUpdate m_pending;
    Stats m_stats;
};

} // namespace sayloom
