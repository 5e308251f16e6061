#pragma once

#include "foundation/Cancellation.h"
#include "speech/TranscriptSegment.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace sayloom {

// A stretch of decoded samples that a recogniser transcribes on its own: a view into samples that
// the clip shares, and where it starts in the file.
struct SampleClip {
    std::shared_ptr<const std::vector<float>> samples;
    size_t first = 0;
    size_t count = 0;

    std::span<const float> view() const { return {samples->data() + first, count}; }
    double offsetSeconds() const;
};

// The interface of both speech recognisers.
//
// The language argument: none stands for the language setting, read when each clip is recognised;
// exactly "auto" leaves the language to the recogniser; any other text is a language code handed
// to it. Progress handlers may be called on the engine's own thread; a caller that updates the
// interface moves to the main thread itself. An empty handler ignores every report.
class ASREngine {
public:
    static constexpr int sampleRate = 16000;

    virtual ~ASREngine() = default;

    // Makes the engine's chosen model ready. Reports nothing when it already is; otherwise
    // `loadingModel`, then (Parakeet) fractions of the model's download and load.
    virtual QCoro::Task<> prepare(TranscriptionProgressHandler progress = {}) = 0;

    // Transcribes a whole audio file; segment times count from its start. Reports what `prepare`
    // reports, then `converting`, then the engine's progress.
    virtual QCoro::Task<QList<TranscriptSegment>> transcribe(QString file,
                                                             std::optional<QString> language = std::nullopt,
                                                             TranscriptionProgressHandler progress = {},
                                                             CancellationToken token = {}) = 0;

    // Transcribes each turn of a file on its own, widened by `padding` seconds on both sides; one
    // list per turn, in order, times from the start of the file. The file is read once. Reports
    // i/n before turn i and 1.0 after the last; nothing for no turns. Both engines share this
    // algorithm; they differ only in how one clip is recognised.
    virtual QCoro::Task<QList<QList<TranscriptSegment>>> transcribeTurns(
        QString file, QList<SpeechTurn> turns, std::optional<QString> language = std::nullopt,
        double padding = 0, FractionProgressHandler progress = {}, CancellationToken token = {});

    // The samples [first, end) of a turn's clip; nothing when the padded turn holds no sample of a
    // file of `sampleCount` samples, or when its times are not finite numbers.
    struct ClipRange {
        qint64 first = 0;
        qint64 end = 0;
    };
    static std::optional<ClipRange> clipRange(const SpeechTurn &turn, double padding, qint64 sampleCount);

protected:
    // Loads the model as `prepare` does, without reports; gives whether a model is loaded then.
    virtual QCoro::Task<bool> prepareSilently() = 0;
    // The whole file as 16 kHz mono samples.
    virtual QCoro::Task<std::shared_ptr<const std::vector<float>>> readSamples(QString file,
                                                                               CancellationToken token) = 0;
    // Segments of one clip, in file time.
    virtual QCoro::Task<QList<TranscriptSegment>> recognizeClip(SampleClip clip, std::optional<QString> language,
                                                                CancellationToken token) = 0;
};

} // namespace sayloom
