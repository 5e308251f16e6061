#include "participants/ParticipantQuestions.h"

#include "calendar/CalendarPeople.h"
#include "foundation/UuidText.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom::ParticipantQuestions {

std::optional<Strength> strengthFromRawValue(int raw)
{
    if (raw == 0)
        return Strength::strong;
    if (raw == 1)
        return Strength::weak;
    return std::nullopt;
}

QString rejectKey(const QUuid &meetingID, const QUuid &voiceID, const QString &name)
{
    return u"participants.reject."_s + uuidText(meetingID) + u'.' + uuidText(voiceID) + u'.' + name.toLower();
}

namespace {

Strength strengthOf(const CallRosterHints::Hint &hint)
{
    return hint.seconds >= strongSeconds && hint.share >= strongShare ? Strength::strong : Strength::weak;
}

// The names and ids turned down for each voice during one build.
struct RejectionMemory {
    struct Entry {
        QStringList names;
        QSet<QUuid> ids;
    };
    QHash<QUuid, Entry> entries;

    bool rejects(const QUuid &voiceID, const QString &name, const std::optional<QUuid> &id) const
    {
        const auto found = entries.constFind(voiceID);
        if (found == entries.cend())
            return false;
        if (id && found->ids.contains(*id))
            return true;
        return std::any_of(found->names.cbegin(), found->names.cend(),
                           [&](const QString &rejected) { return CalendarPeople::namesMatch(rejected, name); });
    }
};

int priority(const Question &question)
{
    if (question.kind == Kind::serviceCreated)
        return 0;
    if (!question.suggestion)
        return 3;
    return question.suggestion->strength == Strength::strong ? 1 : 2;
}

} // namespace

QList<Question> build(const QList<Voice> &voices, const QList<CallRosterHints::Hint> &hints,
                      const QList<CalendarPeople::Invitee> &invitees, const RejectedPredicate &isRejected,
                      const QList<QUuid> &later, const QSet<QUuid> &noConfidentLines,
                      const KnownPersonPredicate &isKnownPerson)
{
    QHash<QUuid, CallRosterHints::Hint> hintByVoice;
    for (const CallRosterHints::Hint &hint : hints) {
        if (!hintByVoice.contains(hint.speakerID))
            hintByVoice.insert(hint.speakerID, hint);
    }
    RejectionMemory memory;
    QList<Question> questions;

    for (const Voice &voice : voices) {
        if (voice.isLocalUser || voice.replies <= 0)
            continue;
        QList<Voice> others;
        QStringList otherNames;
        for (const Voice &other : voices) {
            if (other.id != voice.id && other.isNamed && !other.isLocalUser) {
                others.append(other);
                otherNames.append(other.name);
            }
        }
        Question question;
        question.voiceID = voice.id;
        question.name = voice.name;
        question.replies = voice.replies;

        if (voice.isServiceAutoNamed) {
            question.kind = Kind::serviceCreated;
            questions.append(question);
            continue;
        }

        const auto hintFound = hintByVoice.constFind(voice.id);
        const CallRosterHints::Hint *hint = hintFound != hintByVoice.cend() ? &*hintFound : nullptr;

        if (voice.isNamed) {
            if (!hint || hint->kind != CallRosterHints::Kind::mismatch)
                continue;
            const QString cleaned = CalendarPeople::cleanName(hint->suggestedName);
            const std::optional<qsizetype> other = CallRosterHints::matchingIndex(hint->suggestedName, otherNames);
            Suggestion suggestion{{Action::Relabel{cleaned}}, strengthOf(*hint), {Source::talk}, cleaned, *hint, std::nullopt};
            if (other)
                suggestion.block = Block::roomShare;
            else if (noConfidentLines.contains(voice.id))
                suggestion.block = Block::noConfidentLines;
            question.kind = Kind::mismatch;
            question.suggestion = suggestion;
            questions.append(question);
            continue;
        }

        question.kind = Kind::unnamed;
        std::optional<Suggestion> suggestion;
        if (hint && hint->kind == CallRosterHints::Kind::nameUnnamed) {
            const QString suggested = hint->suggestedName;
            const QString cleaned = CalendarPeople::cleanName(suggested);
            std::optional<Voice> target;
            if (const std::optional<qsizetype> index = CallRosterHints::matchingIndex(suggested, otherNames))
                target = others[*index];
            const bool calendar = std::any_of(invitees.cbegin(), invitees.cend(), [&](const CalendarPeople::Invitee &invitee) {
                return CalendarPeople::namesMatch(invitee.calendarName, suggested)
                    || CalendarPeople::namesMatch(invitee.name, cleaned);
            });
            Suggestion talk;
            talk.action = target ? Action{Action::Join{target->id}} : Action{Action::Name{cleaned}};
            talk.name = target ? target->name : cleaned;
            talk.strength = strengthOf(*hint);
            talk.sources = calendar ? QList<Source>{Source::talk, Source::calendar} : QList<Source>{Source::talk};
            talk.talk = *hint;
            if (noConfidentLines.contains(voice.id) && (target || isKnownPerson(suggested)))
                talk.block = Block::noConfidentLines;
            if (isRejected(voice.id, talk.name)) {
                RejectionMemory::Entry &entry = memory.entries[voice.id];
                entry.names.append(talk.name);
                entry.names.append(suggested);
                if (target)
                    entry.ids.insert(target->id);
            } else {
                suggestion = talk;
            }
        }
        if (!suggestion && voice.voiceHint) {
            const VoiceHint &likeness = *voice.voiceHint;
            const bool present = std::any_of(others.cbegin(), others.cend(),
                                             [&](const Voice &other) { return other.id == likeness.personID; });
            if (!present) {
                if (isRejected(voice.id, likeness.name) || memory.rejects(voice.id, likeness.name, likeness.personID)) {
                    RejectionMemory::Entry &entry = memory.entries[voice.id];
                    entry.names.append(likeness.name);
                    entry.ids.insert(likeness.personID);
                } else {
                    const bool calendar =
                        std::any_of(invitees.cbegin(), invitees.cend(), [&](const CalendarPeople::Invitee &invitee) {
                            return (invitee.existingSpeakerID && *invitee.existingSpeakerID == likeness.personID)
                                || CalendarPeople::namesMatch(invitee.name, likeness.name);
                        });
                    suggestion = Suggestion{{Action::Person{likeness.personID}},
                                            Strength::weak,
                                            calendar ? QList<Source>{Source::voice, Source::calendar} : QList<Source>{Source::voice},
                                            likeness.name,
                                            std::nullopt,
                                            std::nullopt};
                }
            }
        }
        question.suggestion = suggestion;
        questions.append(question);
    }

    // One unnamed voice left without a suggestion and one invitee: suggest the invitee.
    qsizetype unnamed = 0;
    Question *lone = nullptr;
    for (Question &question : questions) {
        if (question.kind == Kind::unnamed) {
            ++unnamed;
            lone = &question;
        }
    }
    if (unnamed == 1 && !lone->suggestion && invitees.size() == 1) {
        const CalendarPeople::Invitee &invitee = invitees.first();
        if (!memory.rejects(lone->voiceID, invitee.name, invitee.existingSpeakerID)
            && !memory.rejects(lone->voiceID, invitee.calendarName, std::nullopt))
            lone->suggestion = Suggestion{{Action::Name{invitee.name}}, Strength::weak, {Source::calendar}, invitee.name,
                                          std::nullopt, std::nullopt};
    }

    for (Question &question : questions) {
        if (!question.suggestion) {
            if (memory.entries.contains(question.voiceID))
                question.rejectedHint = true;
        } else if (isRejected(question.voiceID, question.suggestion->name)) {
            question.suggestion.reset();
            question.rejectedHint = true;
        }
    }
    questions.removeIf([](const Question &q) { return q.kind == Kind::mismatch && !q.suggestion; });

    QHash<QUuid, qsizetype> postponed;
    for (qsizetype i = 0; i < later.size(); ++i) {
        if (!postponed.contains(later[i]))
            postponed.insert(later[i], i);
    }
    std::stable_sort(questions.begin(), questions.end(), [&](const Question &a, const Question &b) {
        if (!later.isEmpty()) {
            const qsizetype pa = postponed.value(a.voiceID, -1);
            const qsizetype pb = postponed.value(b.voiceID, -1);
            if (pa != pb)
                return pa < pb;
        }
        if (priority(a) != priority(b))
            return priority(a) < priority(b);
        if (a.replies != b.replies)
            return a.replies > b.replies;
        return uuidText(a.voiceID) < uuidText(b.voiceID);
    });
    return questions;
}

} // namespace sayloom::ParticipantQuestions
