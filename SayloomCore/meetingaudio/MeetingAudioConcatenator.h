#pragma once

#include "foundation/Cancellation.h"
#include "foundation/Error.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace sayloom {

class ConcatError : public Error {
public:
    enum class Kind { noAudio, verifyFailed, exportFailed };
    static ConcatError noAudio();
    static ConcatError verifyFailed();
    static ConcatError exportFailed(const QString &detail);
    Kind kind() const { return m_kind; }

private:
    ConcatError(Kind kind, QString message) : Error(std::move(message)), m_kind(kind) {}
    Kind m_kind;
};

// Joins the tracks of several meetings into one microphone and one system track on one timeline:
// each meeting gets a slot of the same start and length on both tracks (its longer track's
// length), and a shorter or missing track is filled with silence to the slot's end.
namespace MeetingAudioConcatenator {

struct Fragment {
    std::optional<QString> micURL;
    std::optional<QString> systemURL;
    double fallbackDuration = 0;   // the slot when neither track has a length
};

struct Output {
    QList<double> segmentLengths;
    std::optional<QString> micURL;      // folder/mic.m4a when any microphone audio was placed
    std::optional<QString> systemURL;   // folder/system.m4a likewise
    double micRealTotal = 0;
    double systemRealTotal = 0;
    double timelineTotal = 0;
};

inline constexpr long long micBitRate = 32000;
inline constexpr long long systemBitRate = 64000;

// The audio stream's own length in seconds (not the container's); 0 for none, a missing or an
// unreadable file.
double realDuration(const std::optional<QString> &path, const CancellationToken &token = {});

// Writes "mic.m4a" and "system.m4a" into `folder` (made when missing). Throws `ConcatError`,
// `CancellationError`, or `SimpleError` when the folder cannot be made. Progress ends at 1.0.
Output concatenate(const QList<Fragment> &fragments, const QString &folder,
                   const std::function<void(double)> &progress = {}, const CancellationToken &token = {});

} // namespace MeetingAudioConcatenator

} // namespace sayloom
