#pragma once

#include "calendar/CalendarInvitee.h"
#include "roster/CallRosterHints.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

namespace sayloom {

// The meeting page's who-is-this questions: which voices to ask about and what to suggest, from
// the call roster's hints, the linked event's invitees and voice likeness. Pure values; the
// builder reads no store and answers the same for the same inputs.
namespace ParticipantQuestions {

struct VoiceHint {
    QUuid personID;
    QString name;
    bool operator==(const VoiceHint &) const = default;
};

// One voice of the meeting as the questions see it.
struct Voice {
    QUuid id;
    QString name;
    bool isNamed = false;
    bool isLocalUser = false;
    bool isServiceAutoNamed = false;
    qint64 replies = 0;
    std::optional<VoiceHint> voiceHint;   // for an unnamed voice: the person it sounds like
    bool operator==(const Voice &) const = default;
};

enum class Source { talk, calendar, voice };
enum class Strength { strong = 0, weak = 1 };
std::optional<Strength> strengthFromRawValue(int raw);

// What accepting a suggestion does.
struct Action {
    struct Name {
        QString name;
        bool operator==(const Name &) const = default;
    };
    struct Join {
        QUuid voiceID;
        bool operator==(const Join &) const = default;
    };
    struct Relabel {
        QString name;
        bool operator==(const Relabel &) const = default;
    };
    struct Person {
        QUuid personID;
        bool operator==(const Person &) const = default;
    };
    std::variant<Name, Join, Relabel, Person> value;
    bool operator==(const Action &) const = default;
};

// Why a suggestion must not be applied to the whole voice at once.
enum class Block { roomShare, noConfidentLines };

struct Suggestion {
    Action action;
    Strength strength = Strength::weak;
    QList<Source> sources;
    QString name;
    std::optional<CallRosterHints::Hint> talk;
    std::optional<Block> block;
    bool operator==(const Suggestion &) const = default;
};

enum class Kind { unnamed, mismatch, serviceCreated };

struct Question {
    QUuid voiceID;
    QString name;
    qint64 replies = 0;
    Kind kind = Kind::unnamed;
    std::optional<Suggestion> suggestion;
    bool rejectedHint = false;
    bool operator==(const Question &) const = default;
};

// A talk hint is strong from 15 s and a share of 0.8.
inline constexpr double strongSeconds = 15;
inline constexpr double strongShare = 0.8;

// "participants.reject.<meeting>.<voice>.<name lower-cased>".
QString rejectKey(const QUuid &meetingID, const QUuid &voiceID, const QString &name);

using RejectedPredicate = std::function<bool(const QUuid &, const QString &)>;
using KnownPersonPredicate = std::function<bool(const QString &)>;

// The questions of a meeting in display order: service-named voices first, then strong, weak and
// no suggestion, more replies first; postponed ones (`later`, oldest first) after all others.
QList<Question> build(const QList<Voice> &voices, const QList<CallRosterHints::Hint> &hints,
                      const QList<CalendarPeople::Invitee> &invitees, const RejectedPredicate &isRejected,
                      const QList<QUuid> &later, const QSet<QUuid> &noConfidentLines,
                      const KnownPersonPredicate &isKnownPerson);

} // namespace ParticipantQuestions

} // namespace sayloom
