#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace sayloom {

// What a call application reported about one recorded call: the participant tiles it showed
// and the stretches of the recording in which each tile was marked as speaking. Times are
// seconds from the start of the recording. A meeting keeps at most one roster, in
// `Meeting::callRosterData`.
//
// Keys are opaque text chosen by the cue source, with three conventions: "t:" plus a shown name
// is a text key (a tile without an identifier); "s<n>:" was put in front by joining cue sessions;
// "p<n>:" by merging meetings.
struct CallRoster {
    struct Participant {
        QString key;
        std::optional<QString> name;   // never empty when present
        std::optional<bool> local;     // the owner's own tile; none when the source never said

        // Texts compared by canonical equivalence.
        bool operator==(const Participant &other) const;
    };

    struct Interval {
        QString key;
        double start = 0;   // seconds, never below 0
        double end = 0;     // seconds, above `start`
        bool dominant = false;
        bool active = false;

        double duration() const { return end - start; }
        bool operator==(const Interval &other) const;
    };

    struct Piece;    // one piece of `merged` (defined below)
    struct Halves;   // the two sides of `split` (defined below)

    static constexpr int currentVersion = 1;
    static inline const QString textKeyPrefix = QStringLiteral("t:");

    qint64 version = currentVersion;
    QString service;
    std::optional<QString> variant;
    QList<Participant> participants;
    QList<Interval> intervals;   // by start, equal starts by key

    bool operator==(const CallRoster &other) const;

    // The stored form: compact JSON with sorted keys, slashes escaped, other characters as plain
    // UTF-8, numbers in their shortest exact form. None when a time is not finite.
    std::optional<QByteArray> encoded() const;
    // The stored form read back; none for no bytes, unreadable bytes or a version above 1.
    static std::optional<CallRoster> decode(const std::optional<QByteArray> &data);

    // The first participant with this key.
    std::optional<Participant> participantForKey(const QString &key) const;
    bool isEmpty() const { return intervals.isEmpty(); }
    // "t:" at the start, or "s<digits>:t:".
    static bool isTextKey(QStringView key);

    // The rosters of pieces joined one after another: keys prefixed with "p<position>:" (pieces
    // without a roster keep their position), intervals shifted by the piece's offset and sorted
    // by start, then key; service and variant from the first roster. None when no piece has a
    // roster or no interval results.
    static std::optional<CallRoster> merged(const QList<Piece> &pieces);
    // The roster cut at `seconds`: the head keeps the stretches before it, the tail those after
    // it, moved so that `seconds` becomes 0. A side without stretches is none.
    static Halves split(const CallRoster &roster, double seconds);
};

// One piece of `merged`: its roster, if any, and where the piece begins on the joined timeline.
struct CallRoster::Piece {
    std::optional<CallRoster> roster;
    double offset = 0;
};

struct CallRoster::Halves {
    std::optional<CallRoster> head;
    std::optional<CallRoster> tail;
};

} // namespace sayloom
