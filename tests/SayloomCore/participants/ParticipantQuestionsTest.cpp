#include "participants/ParticipantQuestions.h"

#include "TestSupport.h"
#include "foundation/UuidText.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;
using namespace sayloom::ParticipantQuestions;
using Hint = CallRosterHints::Hint;
using HintKind = CallRosterHints::Kind;

namespace {

Voice unnamedVoice(int n, qint64 replies = 3, std::optional<VoiceHint> likeness = std::nullopt)
{
    return {fixedUuid(n), u"Собеседник %1"_s.arg(n), false, false, false, replies, likeness};
}

Voice namedVoice(int n, const QString &name, qint64 replies = 3)
{
    return {fixedUuid(n), name, true, false, false, replies, std::nullopt};
}

Hint hintFor(int n, const QString &suggested, HintKind kind = HintKind::nameUnnamed, double seconds = 20, double share = 0.9)
{
    return {fixedUuid(n), u"Собеседник %1"_s.arg(n), suggested, kind, share, seconds};
}

const RejectedPredicate nothingRejected = [](const QUuid &, const QString &) { return false; };
const KnownPersonPredicate nobodyKnown = [](const QString &) { return false; };

QList<Question> questionsOf(const QList<Voice> &voices, const QList<Hint> &hints,
                            const QList<CalendarPeople::Invitee> &invitees = {},
                            const RejectedPredicate &rejected = nothingRejected, const QList<QUuid> &later = {},
                            const QSet<QUuid> &noConfident = {})
{
    return build(voices, hints, invitees, rejected, later, noConfident, nobodyKnown);
}

CalendarPeople::Invitee invitee(const QString &name, std::optional<QUuid> speaker = std::nullopt)
{
    return {name, name, std::nullopt, speaker, std::nullopt};
}

} // namespace

TEST(ParticipantQuestions, TalkSuggestionsAreStrongFromFifteenSecondsAndEightyPercent)
{
    struct Case {
        const char *what;
        double seconds;
        double share;
        Strength strength;
    };
    const QList<Case> cases = {
        {"at both bounds", 15, 0.8, Strength::strong},
        {"just short in seconds", 14.99, 0.8, Strength::weak},
        {"just short in share", 15, 0.79, Strength::weak},
        {"well above", 60, 1, Strength::strong},
    };
    for (const Case &c : cases) {
        const QList<Question> questions =
            questionsOf({unnamedVoice(1)}, {hintFor(1, u"Борис Иванов"_s, HintKind::nameUnnamed, c.seconds, c.share)});
        ASSERT_EQ(questions.size(), 1) << c.what;
        ASSERT_TRUE(questions[0].suggestion) << c.what;
        EXPECT_EQ(questions[0].suggestion->strength, c.strength) << c.what;
        EXPECT_EQ(questions[0].suggestion->action, Action{Action::Name{u"Борис Иванов"_s}}) << c.what;
        EXPECT_EQ(questions[0].suggestion->sources, QList<Source>{Source::talk}) << c.what;
    }
    EXPECT_EQ(strengthFromRawValue(1), Strength::weak);
    EXPECT_FALSE(strengthFromRawValue(2));
}

TEST(ParticipantQuestions, SuggestionsFromTalkCalendarAndLikeness)
{
    const VoiceHint likesVera{fixedUuid(50), u"Вера Котова"_s};
    struct Case {
        const char *what;
        QList<Voice> voices;
        QList<Hint> hints;
        QList<CalendarPeople::Invitee> invitees;
        QSet<QString> rejected;   // names rejected for voice 1
        std::optional<Suggestion> suggestion;
        bool rejectedHint;
    };
    const Hint boris = hintFor(1, u"Борис Иванов"_s);
    const QList<Case> cases = {
        {"a join to the named voice of that name", {unnamedVoice(1), namedVoice(2, u"Борис Иванов"_s)}, {boris}, {}, {},
         Suggestion{{Action::Join{fixedUuid(2)}}, Strength::strong, {Source::talk}, u"Борис Иванов"_s, boris, std::nullopt}, false},
        {"calendar support", {unnamedVoice(1)}, {boris}, {invitee(u"Иванов Борис Петрович"_s)}, {},
         Suggestion{{Action::Name{u"Борис Иванов"_s}}, Strength::strong, {Source::talk, Source::calendar}, u"Борис Иванов"_s, boris,
                    std::nullopt},
         false},
        {"a rejected talk suggestion falls back to likeness", {unnamedVoice(1, 3, likesVera)}, {boris}, {},
         {u"Борис Иванов"_s},
         Suggestion{{Action::Person{fixedUuid(50)}}, Strength::weak, {Source::voice}, u"Вера Котова"_s, std::nullopt, std::nullopt},
         false},
        {"likeness pointing at the rejected name", {unnamedVoice(1, 3, {{fixedUuid(50), u"Борис Иванов"_s}})}, {boris}, {},
         {u"Борис Иванов"_s}, std::nullopt, true},
        {"likeness of a person already present", {unnamedVoice(1, 3, likesVera), namedVoice(50, u"Вера Котова"_s)}, {}, {}, {},
         std::nullopt, false},
        {"likeness with the invitee matched to the person", {unnamedVoice(1, 3, likesVera)}, {},
         {invitee(u"Кто-то Другой"_s, fixedUuid(50)), invitee(u"Анна Смирнова"_s)}, {},
         Suggestion{{Action::Person{fixedUuid(50)}}, Strength::weak, {Source::voice, Source::calendar}, u"Вера Котова"_s, std::nullopt,
                    std::nullopt},
         false},
        {"the single invitee", {unnamedVoice(1)}, {}, {invitee(u"Анна Смирнова"_s)}, {},
         Suggestion{{Action::Name{u"Анна Смирнова"_s}}, Strength::weak, {Source::calendar}, u"Анна Смирнова"_s, std::nullopt,
                    std::nullopt},
         false},
        {"two invitees", {unnamedVoice(1)}, {}, {invitee(u"Анна Смирнова"_s), invitee(u"Вера Котова"_s)}, {}, std::nullopt, false},
        {"the single invitee already rejected", {unnamedVoice(1)}, {hintFor(1, u"Анна Смирнова"_s)}, {invitee(u"Анна Смирнова"_s)},
         {u"Анна Смирнова"_s}, std::nullopt, true},
    };
    for (const Case &c : cases) {
        const RejectedPredicate rejected = [&](const QUuid &voiceID, const QString &name) {
            return voiceID == fixedUuid(1) && c.rejected.contains(name);
        };
        const QList<Question> questions = questionsOf(c.voices, c.hints, c.invitees, rejected);
        ASSERT_FALSE(questions.isEmpty()) << c.what;
        const Question &first = questions[0];
        EXPECT_EQ(first.voiceID, fixedUuid(1)) << c.what;
        EXPECT_EQ(first.kind, Kind::unnamed) << c.what;
        EXPECT_EQ(first.suggestion, c.suggestion) << c.what;
        EXPECT_EQ(first.rejectedHint, c.rejectedHint) << c.what;
    }
}

TEST(ParticipantQuestions, NamedVoicesAreAskedOnlyAboutMismatches)
{
    const Hint mismatch = hintFor(1, u"Борис Иванов"_s, HintKind::mismatch);
    QList<Question> questions = questionsOf({namedVoice(1, u"Анна Смирнова"_s), namedVoice(2, u"Борис Иванов"_s)}, {mismatch});
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0].kind, Kind::mismatch);
    EXPECT_EQ(questions[0].suggestion->action, Action{Action::Relabel{u"Борис Иванов"_s}});
    EXPECT_EQ(questions[0].suggestion->block, Block::roomShare);

    EXPECT_TRUE(questionsOf({namedVoice(1, u"Анна Смирнова"_s)}, {hintFor(1, u"Анна Смирнова"_s, HintKind::agrees)}).isEmpty());
    // A rejected mismatch disappears.
    const RejectedPredicate rejectAll = [](const QUuid &, const QString &) { return true; };
    EXPECT_TRUE(questionsOf({namedVoice(1, u"Анна Смирнова"_s)}, {mismatch}, {}, rejectAll).isEmpty());
    // Without a room share, a voice without confident lines is blocked.
    questions = questionsOf({namedVoice(1, u"Анна Смирнова"_s)}, {mismatch}, {}, nothingRejected, {}, {fixedUuid(1)});
    EXPECT_EQ(questions[0].suggestion->block, Block::noConfidentLines);
}

TEST(ParticipantQuestions, OrderPutsServiceNamesFirstAndPostponedLast)
{
    Voice service = namedVoice(5, u"Сервисное Имя"_s, 1);
    service.isServiceAutoNamed = true;
    Voice me = unnamedVoice(9, 50);
    me.isLocalUser = true;
    const QList<Voice> voices = {unnamedVoice(1, 10), unnamedVoice(2, 2), unnamedVoice(3, 2), service, me, unnamedVoice(4, 0),
                                 unnamedVoice(6, 4)};
    const QList<Hint> hints = {hintFor(6, u"Борис Иванов"_s, HintKind::nameUnnamed, 20, 0.9),
                               hintFor(6, u"Вера Котова"_s), hintFor(2, u"Анна Смирнова"_s, HintKind::nameUnnamed, 5, 0.9),
                               hintFor(5, u"Анна Смирнова"_s)};
    const auto order = [](const QList<Question> &questions) {
        QList<QUuid> ids;
        for (const Question &q : questions)
            ids.append(q.voiceID);
        return ids;
    };
    const QList<Question> plain = questionsOf(voices, hints);
    // service; strong (6, with the first of its hints); weak (2); none by replies, then id text.
    EXPECT_EQ(order(plain), (QList<QUuid>{fixedUuid(5), fixedUuid(6), fixedUuid(2), fixedUuid(1), fixedUuid(3)}));
    EXPECT_FALSE(plain[0].suggestion);
    EXPECT_EQ(plain[1].suggestion->name, u"Борис Иванов"_s);

    const QList<Question> postponed = questionsOf(voices, hints, {}, nothingRejected, {fixedUuid(3), fixedUuid(5), fixedUuid(3)});
    EXPECT_EQ(order(postponed), (QList<QUuid>{fixedUuid(6), fixedUuid(2), fixedUuid(1), fixedUuid(3), fixedUuid(5)}));
    EXPECT_TRUE(questionsOf({}, hints, {invitee(u"Анна Смирнова"_s)}).isEmpty());
}

TEST(ParticipantQuestions, RejectKeyFoldsTheName)
{
    const QUuid meeting = *uuidFromText(u"6f1c2a7e-3b44-4c1d-9e0a-5a2b7c8d9e01");
    const QUuid voice = *uuidFromText(u"0B2D4F60-8A1C-4E3B-9D57-2C6E8F0A1B3D");
    EXPECT_EQ(rejectKey(meeting, voice, u"Борис ИВАНОВ Ёж"_s),
              u"participants.reject.6F1C2A7E-3B44-4C1D-9E0A-5A2B7C8D9E01.0B2D4F60-8A1C-4E3B-9D57-2C6E8F0A1B3D.борис иванов ёж"_s);
}
