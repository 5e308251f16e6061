#pragma once

#include "live/LiveAudioIntake.h"
#include "live/LiveSpeaker.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace sayloom {

// One line of the live transcript. Final lines of session n get the ids n·2^32, n·2^32 + 1, … in
// the order they are made (never reused, so a corrected line gets a new id); the interim line of
// the system track has the id −(2n + 1), that of the microphone track −(2n + 2).
struct LiveLine {
    int64_t id = 0;
    LiveAudioIntake::Track track = LiveAudioIntake::Track::system;
    double start = 0;   // seconds from the recording's time origin
    double end = 0;
    LiveSpeaker speaker;
    QString text;
    bool isInterim = false;

    static int64_t firstFinalID(int64_t session) { return session * (int64_t(1) << 32); }
    static int64_t interimID(int64_t session, LiveAudioIntake::Track track)
    {
        return track == LiveAudioIntake::Track::system ? -(2 * session + 1) : -(2 * session + 2);
    }

    bool operator==(const LiveLine &) const = default;
};

// One change of the live transcript: final lines added and withdrawn, the newest interim line of
// each track that changed, and the tracks whose interim line goes away.
struct LiveUpdate {
    QList<LiveLine> added;
    QList<int64_t> removed;
    QList<LiveLine> interim;
    QList<LiveAudioIntake::Track> interimCleared;

    bool isEmpty() const { return added.isEmpty() && removed.isEmpty() && interim.isEmpty() && interimCleared.isEmpty(); }
    bool operator==(const LiveUpdate &) const = default;
};

// The lines a consumer holds after applying the updates in order: the final lines in the order
// they arrived and at most one interim line per track.
class LiveTranscriptLines {
public:
    // Withdraws, appends, replaces interim lines and clears tracks, in that order; ids and tracks
    // it does not hold are ignored.
    void apply(const LiveUpdate &update);

    const QList<LiveLine> &finals() const { return m_finals; }
    const QList<LiveLine> &interims() const { return m_interims; }

private:
    QList<LiveLine> m_finals;
    QList<LiveLine> m_interims;
};

} // namespace sayloom
