#pragma once

#include "live/LiveCueBuffer.h"

#include <QList>
#include <QString>

#include <optional>

namespace sayloom::testing {

// A tile shown in a cue: its key, name and whether it is lit as speaking.
inline BridgeTile tile(const QString &key, const std::optional<QString> &name, bool active,
                       std::optional<bool> local = std::nullopt)
{
    BridgeTile t;
    t.key = key;
    t.name = name;
    t.local = local;
    t.active = active;
    return t;
}

// The cues of one session in which participants take turns: at each listed moment (seconds on
// the track axis, `t0` added) the named tiles in `speaking` are lit, the others shown quiet.
struct Moment {
    double at = 0;
    QStringList speaking;
};

inline QList<LiveCueBuffer::Cue> turnCues(double t0, const QList<std::pair<QString, QString>> &people,
                                          const QList<Moment> &moments, const QString &session = QStringLiteral("s1"))
{
    QList<LiveCueBuffer::Cue> cues;
    for (const Moment &moment : moments) {
        LiveCueBuffer::Cue cue;
        cue.session = session;
        cue.host = t0 + moment.at;
        for (const auto &[key, name] : people)
            cue.tiles.append(tile(key, name, moment.speaking.contains(key)));
        cues.append(cue);
    }
    return cues;
}

} // namespace sayloom::testing
