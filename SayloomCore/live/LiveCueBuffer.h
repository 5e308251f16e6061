#pragma once

#include "roster/BridgeTile.h"
#include "roster/CallRoster.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include <optional>

namespace sayloom {

// The call application's speaking cues of one recording, kept from its start (at most the newest
// 20,000), with a summary of what each cue session showed. Appended on the cue recorder's queue,
// read by the live pipeline; one lock, never held together with another.
class LiveCueBuffer {
public:
    struct Cue {
        QString session;
        double host = 0;            // host-clock seconds of the observation
        QList<BridgeTile> tiles;    // empty: nobody shown (a session ended)
        bool operator==(const Cue &) const = default;
    };

    static constexpr qsizetype capacity = 20000;

    void append(const QString &session, const QList<BridgeTile> &tiles, double host);
    // The cues to label with, oldest first: with several sessions, those of the sessions that the
    // roster logic sets aside (a lone own tile, the owner, a stray duplicate) are left out.
    QList<Cue> snapshot(const std::optional<QString> &ownerName) const;

    qsizetype count() const;
    QHash<QString, CallRoster::SessionSummary> summaries() const;

private:
    mutable QMutex m_lock;
    QList<Cue> m_cues;
    QHash<QString, CallRoster::SessionSummary> m_summaries;
};

} // namespace sayloom
