#pragma once

#include "roster/BridgeTile.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <variant>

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

    // One report of a cue source: every tile shown at `offset` seconds after the start of the
    // recording. A tile missing from a cue is no longer shown.
    struct Cue {
        double offset = 0;
        QList<BridgeTile> tiles;
        bool operator==(const Cue &) const = default;
    };

    // The cues of one run of a cue source, in journal order.
    struct CueSession {
        QString id;
        QList<Cue> cues;
    };

    // What a cue session showed: every tile key, every non-empty name, and whether a tile was the
    // user's own.
    struct SessionSummary {
        QSet<QString> keys;
        QSet<QString> names;
        bool hasLocal = false;

        void absorb(const Cue &cue);
        bool operator==(const SessionSummary &) const = default;
    };

    // The outcome of joining a recording's cue sessions.
    struct JoinedSessions {
        struct Joined {
            QList<Cue> cues;
            QStringList sessions;   // in join order
            bool operator==(const Joined &) const = default;
        };
        // Sessions ran at the same time and none could be chosen; the count considered.
        struct Overlapping {
            qsizetype sessions = 0;
            bool operator==(const Overlapping &) const = default;
        };
        // No session showed any tile.
        struct None {
            bool operator==(const None &) const = default;
        };
        std::variant<Joined, Overlapping, None> value;
        bool operator==(const JoinedSessions &) const = default;
    };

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
    // A roster of the source's service and variant made of these intervals and the source's
    // participants that speak in them; none for no intervals.
    // Intervals by start (non-finite starts last), equal starts by key; stable.
    static void sortIntervals(QList<Interval> &intervals);
    static std::optional<CallRoster> keepingIntervals(const QList<Interval> &intervals, const CallRoster &source);

    // ---- Building from cues ------------------------------------------------------------------

    // The roster of a recording of `duration` seconds from its cues (any order; cues whose offset
    // is not finite are dropped): one participant per tile key, one interval per stretch in which
    // a tile kept the same speaking marks, clipped to the recording; tiles known only by their
    // shown name folded into the one participant with a real key whose name is equivalent. None
    // when no interval results.
    static std::optional<CallRoster> build(const QList<Cue> &cues, const QString &service,
                                           const std::optional<QString> &variant, double duration);
    // Moves the speaking time of text-keyed participants to the one stable participant with an
    // equivalent name (except where that participant already speaks); drops the intervals of
    // text-keyed participants whose name fits several.
    static void foldTextKeys(QList<Participant> &participants, QList<Interval> &intervals);
    // Equal ignoring case and diacritics, or matching by the roster's tolerant name test.
    static bool namesEquivalent(const QString &a, const QString &b);

    // ---- Cue sessions --------------------------------------------------------------------------

    // One cue list from the cue sessions of a recording: sessions that follow one another are
    // chained with keys made distinct per session (a person with an unambiguous name keeps one
    // key); sessions that ran at the same time are thinned, and when several still overlap the
    // answer is `Overlapping`.
    static JoinedSessions joinSessions(const QList<CueSession> &sessions, const std::optional<QString> &ownerName);
    static SessionSummary summarize(const QList<Cue> &cues);
    // The sessions to leave out among overlapping ones: lone tiles that are the user's own, or
    // the owner by name, or a stray duplicate of a name shown in a fuller session. Never all.
    static QSet<QString> discardedSessions(const QHash<QString, SessionSummary> &summaries,
                                           const std::optional<QString> &ownerName);
    // The test behind `discardedSessions` for one summary; `ownerName` is the owner's name when it
    // is used, and `sharedNames` the names of the sessions with several tiles otherwise.
    static bool isDiscardableSession(const SessionSummary &summary, const std::optional<QString> &ownerName,
                                     const QSet<QString> &sharedNames);
    // Every session but the last ends with a cue that shows no tiles, no later than the next
    // session's first cue.
    static bool sessionsAreSequential(const QList<CueSession> &sessions);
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
