#pragma once

#include "audio/MeetingAudioSplitter.h"
#include "foundation/Cancellation.h"
#include "foundation/Error.h"

#include <functional>

namespace sayloom {

class SplitError : public Error {
public:
    enum class Kind { noAudio, verifyFailed, exportFailed };
    static SplitError noAudio();
    static SplitError verifyFailed();
    static SplitError exportFailed(const QString &detail);
    Kind kind() const { return m_kind; }

private:
    SplitError(Kind kind, QString message) : Error(std::move(message)), m_kind(kind) {}
    Kind m_kind;
};

// Cuts a meeting's two tracks at one moment into a head (before the cut) and a tail (from it on).
namespace MeetingAudioSplitting {

struct Piece {
    MeetingAudioSplitter::Half half;
    double micReal = 0;       // the written piece's length; 0 without one
    double systemReal = 0;
};

struct Output {
    Piece head;
    Piece tail;
};

inline constexpr long long micBitRate = 32000;
inline constexpr long long systemBitRate = 64000;

// Writes "mic.head.m4a", "mic.tail.m4a", "system.head.m4a", "system.tail.m4a" (those that have
// audio) into `folder`. A negative or undefined cut is 0. Throws `SplitError::noAudio` when no
// piece has audio (nothing written is no success), `SplitError` for a failed or unreadable piece,
// `CancellationError`, `SimpleError` when the folder cannot be made. Progress ends at 1.0.
Output split(const std::optional<QString> &mic, const std::optional<QString> &system, double cutSeconds,
             const QString &folder, const std::function<void(double)> &progress = {},
             const CancellationToken &token = {});

} // namespace MeetingAudioSplitting

} // namespace sayloom
