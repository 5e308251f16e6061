#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace sayloom {

// One stretch of recognised speech. Times are seconds from the start of the audio handed to the
// engine call that produced it (for files and turns: the start of the file).
struct TranscriptSegment {
    double start = 0;
    double end = 0;
    QString text;
};

// One stretch of an audio file that a caller asks a recogniser to transcribe on its own; times are
// seconds from the start of the file. The type checks nothing, not even that `end` follows `start`.
struct SpeechTurn {
    double start = 0;
    double end = 0;
};

// The progress of one engine call.
struct TranscriptionUpdate {
    struct Progress {
        double fraction = 0;   // 0 to 1
    };
    struct LoadingModel {};
    struct Converting {};

    std::variant<Progress, LoadingModel, Converting> value;

    static TranscriptionUpdate progress(double fraction) { return {Progress{fraction}}; }
    static TranscriptionUpdate loadingModel() { return {LoadingModel{}}; }
    static TranscriptionUpdate converting() { return {Converting{}}; }

    bool isProgress() const { return std::holds_alternative<Progress>(value); }
    bool isLoadingModel() const { return std::holds_alternative<LoadingModel>(value); }
    bool isConverting() const { return std::holds_alternative<Converting>(value); }
    // The fraction of a `progress` update; nothing for the other cases.
    std::optional<double> progressFraction() const
    {
        if (const auto *p = std::get_if<Progress>(&value))
            return p->fraction;
        return std::nullopt;
    }
};

using TranscriptionProgressHandler = std::function<void(const TranscriptionUpdate &)>;
using FractionProgressHandler = std::function<void(double)>;

} // namespace sayloom
