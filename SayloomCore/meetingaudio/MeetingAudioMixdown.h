#pragma once

#include "echo/MicEchoGate.h"
#include "foundation/Cancellation.h"
#include "foundation/Date.h"
#include "foundation/Error.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace sayloom {

class MixError : public Error {
public:
    enum class Kind { exportFailed, noAudio, verifyFailed };

    static MixError exportFailed(const QString &detail);
    static MixError noAudio();
    static MixError verifyFailed();
    // The detail of a track that does not read.
    static QString damagedTrackText();

    Kind kind() const { return m_kind; }

private:
    MixError(Kind kind, QString message) : Error(std::move(message)), m_kind(kind) {}
    Kind m_kind;
};

// A meeting's microphone and system tracks as one AAC .m4a to take away, with the meeting's title,
// date and participants written into the file.
namespace MeetingAudioMixdown {

inline constexpr float mixGain = 0.7f;
inline constexpr long long exportBitRate = 64000;

struct Metadata {
    QString title;
    Date date;
    QStringList participants;
};

using Progress = std::function<void(double fraction)>;

// One source laid into a mix at time zero; the gate (microphone only) shapes its volume.
struct MixSource {
    QString path;
    std::optional<MicEchoGate> gate;
};

// Decodes the sources, mixes them (each at 0.7 when there are two or more, the gate's ramps on
// the gated one), and encodes one AAC file at `bitRate`: stereo for two or more sources, else
// the source's channels (at most 2). Sources that do not read are skipped; none left is
// `exportFailed` with the damaged-track text. The destination is replaced; any failure or
// cancellation leaves no file there. Progress ends with exactly 1.0.
void encode(const QList<MixSource> &sources, const QString &destination, const std::optional<Metadata> &metadata,
            long long bitRate, const Progress &progress = {}, const CancellationToken &token = {});

// The export: the tracks that exist (microphone first); one .m4a holding AAC-LC is copied as it
// is with the metadata added, anything else encoded at 64 kbit/s (the gate applies only when
// both tracks are mixed). The result must open again, else it is removed (`verifyFailed`).
// Throws `MixError` or `CancellationError`.
void exportMeeting(const std::optional<QString> &mic, const std::optional<QString> &system, const QString &destination,
                   const std::optional<Metadata> &metadata, const std::optional<MicEchoGate> &micGate,
                   const Progress &progress = {}, const CancellationToken &token = {});

// The microphone's volume at `seconds` under the gate's ramps (before the first: 0), times 0.7.
float gatedGain(const QList<MicEchoGate::Ramp> &ramps, double seconds);

} // namespace MeetingAudioMixdown

} // namespace sayloom
