#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace sayloom {

// A meeting's share of talk, counted in words: one segment per voice that spoke enough to be seen,
// the rest folded into one "others" segment. Callers count words and replies; this only divides.
// A plain value, built and read on any thread.
struct ParticipationBreakdown {
    // A voice with at least this share of the words gets a segment of its own.
    static constexpr double minimumOwnShare = 0.03;
    // While fewer voices than this spoke, every named voice keeps a segment of its own.
    static constexpr int smallMeetingLimit = 8;
    // Below this many words in all the breakdown is not worth showing.
    static constexpr std::int64_t minimumWordsToShow = 30;

    struct Input {
        QUuid speakerID;
        QString name;
        std::int64_t colorIndex = 0;
        bool isLocalUser = false;
        bool isNamed = false;
        std::int64_t words = 0;
        std::int64_t replies = 0;
        bool operator==(const Input &) const = default;
    };

    struct Segment {
        std::optional<QUuid> speakerID; // none for the others segment
        QString name;
        std::int64_t colorIndex = 0;    // -1 for the others segment
        std::int64_t words = 0;
        std::int64_t replies = 0;
        double fraction = 0;
        std::int64_t percent = 0;
        bool isLocalUser = false;
        bool isOther = false;
        std::int64_t foldedCount = 0;

        // The voice's UUID text, or "__other__" for the others segment.
        QString id() const;
        bool operator==(const Segment &) const = default;
    };

    QList<Segment> segments;
    std::int64_t totalWords = 0;

    ParticipationBreakdown() = default;
    // Voices with equal words keep the order of `inputs`.
    explicit ParticipationBreakdown(const QList<Input> &inputs);

    bool isWorthShowing() const;
    bool operator==(const ParticipationBreakdown &) const = default;
};

} // namespace sayloom
