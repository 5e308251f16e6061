// Voice resolution with real roster checks: rosters of the desktop call application that list
// everybody in full, and the evidence of the names heard while a voice spoke alone.

#include "recognition/VoiceEmbedding.h"
#include "recognition/VoiceResolution.h"

#include "RecognitionFixtures.h"

#include <gtest/gtest.h>

#include <limits>

using namespace sayloom;
using namespace sayloom::VoiceResolution;
using namespace Qt::StringLiterals;
using sayloom::testing::atDistance;
using sayloom::testing::axisVector;
using sayloom::testing::interceptJudge;
using Vector = QList<float>;
using Verdict = EnrollGate::Verdict;

namespace {

const Vector voice = axisVector();
const QList<Candidate> people{{u"Анна Петрова"_s}, {u"Борис Смирнов"_s}};

CallRoster roster(const QString &service, const QStringList &names)
{
    CallRoster result;
    result.service = service;
    for (const QString &name : names)
        result.participants.append({u"k"_s + name, name, std::nullopt});
    return result;
}

// Everybody in the call is named in full, and neither Анна Петрова nor Борис Смирнов is there.
const CallRoster withoutAnna = roster(u"ktalk"_s, {u"Иван Иванов"_s, u"Олег Сидоров"_s, u"Борис Смирнов"_s});

// First stage only: threshold 0.30, margin 0.03, learning asks 0.08, no veto.
RecognitionPolicy policy()
{
    return RecognitionPolicy{.threshold = 0.30f,
                             .showMargin = 0.03f,
                             .vetoDistance = std::numeric_limits<float>::infinity(),
                             .enrollMargin = 0.08f,
                             .judgeEnrollMargin = 0.08f,
                             .judge = std::nullopt};
}

// Анна at `distance`; Борис far away (learnable) or 0.05 farther (matched but not learnable).
QList<QList<Vector>> gallery(double distance, bool learnable, int prints = 1)
{
    QList<Vector> anna(prints, atDistance(distance, 1));
    QList<Vector> boris(prints, atDistance(learnable ? 0.9 : distance + 0.05, 2));
    return {anna, boris};
}

float distanceOf(const QList<Vector> &prints)
{
    return VoiceEmbedding::distance(voice, *VoiceEmbedding::mean(prints, voice.size()));
}

const EnrollGate gate{};

Outcome resolveWith(const QList<QList<Vector>> &printSets, const Talk &talk, std::optional<double> speech = 60.0,
                    const QList<Candidate> &candidates = people, const EnrollGate &enroll = gate)
{
    return resolve(voice, candidates, printSets, policy(), std::nullopt, enroll, speech, talk);
}

Talk absence(const CallRoster &roster, double coverage)
{
    Talk talk;
    talk.absenceRoster = roster;
    talk.coverage = coverage;
    return talk;
}

CallRosterHints::Evidence heard(const QString &name, double seconds, double solo)
{
    return CallRosterHints::Evidence{.solo = solo, .names = {{name, seconds}}, .ownerQuiet = std::nullopt};
}

} // namespace

TEST(VoiceResolution, NoVectorAndEmptyGallery)
{
    int asked = 0;
    Talk talk;
    talk.newPersonName = [&asked](const MatchRejection &) -> std::optional<QString> {
        ++asked;
        return u"Кто-то Новый"_s;
    };
    EXPECT_EQ(resolve(std::nullopt, people, gallery(0.2, true), policy(), std::nullopt, gate, 60.0, talk),
              Outcome::newVoice(NewVoice::noVector(), false));
    EXPECT_EQ(asked, 0);

    EXPECT_EQ(resolveWith({}, talk, 60.0, {}),
              Outcome::newVoice(NewVoice::rejected(MatchRejection::noCandidates(0)), true, u"Кто-то Новый"_s));
    EXPECT_EQ(asked, 1);
    // Too little speech for a first print: the call-app name is not asked for.
    EXPECT_EQ(resolveWith({}, talk, 19.9, {}),
              Outcome::newVoice(NewVoice::rejected(MatchRejection::noCandidates(0)), false));
    EXPECT_EQ(resolveWith({}, talk, std::nullopt, {}),
              Outcome::newVoice(NewVoice::rejected(MatchRejection::noCandidates(0)), false));
    EXPECT_EQ(asked, 1);
}

TEST(VoiceResolution, AbsenceVetoAndLearningRoster)
{
    const float sure = distanceOf(gallery(0.24, true)[0]);
    // Close and learnable: never vetoed.
    EXPECT_EQ(resolveWith(gallery(0.24, true), absence(withoutAnna, 0.9)), Outcome::recognized(0, sure, Verdict::learn));
    // The same roster as learning roster refuses the print.
    Talk learning = absence(withoutAnna, 0.9);
    learning.learningRoster = withoutAnna;
    EXPECT_EQ(resolveWith(gallery(0.24, true), learning), Outcome::recognized(0, sure, Verdict::absentFromRoster));

    // Close but not learnable: vetoed from a coverage of 0.5 on, and the name is not asked for.
    int asked = 0;
    Talk veto = absence(withoutAnna, 0.5);
    veto.newPersonName = [&asked](const MatchRejection &) -> std::optional<QString> {
        ++asked;
        return std::nullopt;
    };
    const float close = distanceOf(gallery(0.24, false)[0]);
    EXPECT_EQ(resolveWith(gallery(0.24, false), veto), Outcome::newVoice(NewVoice::notInRoster(0, close), true));
    EXPECT_EQ(resolveWith(gallery(0.24, false), veto, 10.0), Outcome::newVoice(NewVoice::notInRoster(0, close), false));
    EXPECT_EQ(asked, 0);

    // Coverage 0.49: neither the veto nor the learning refusal.
    Talk thin = absence(withoutAnna, 0.49);
    thin.learningRoster = withoutAnna;
    EXPECT_EQ(resolveWith(gallery(0.24, false), thin), Outcome::recognized(0, close, Verdict::notStrict));

    // Another service never proves absence.
    CallRoster zoom = withoutAnna;
    zoom.service = u"zoom"_s;
    Talk other = absence(zoom, 1.0);
    other.learningRoster = zoom;
    EXPECT_EQ(resolveWith(gallery(0.24, false), other), Outcome::recognized(0, close, Verdict::notStrict));

    // A participant shown by one word: the roster is not complete.
    const CallRoster partial = roster(u"ktalk"_s, {u"Иван Иванов"_s, u"Олег"_s});
    EXPECT_EQ(resolveWith(gallery(0.24, false), absence(partial, 1.0)),
              Outcome::recognized(0, close, Verdict::notStrict));
    // Анна in the roster (in Latin letters): present.
    const CallRoster present = roster(u"ktalk"_s, {u"Anna Petrova"_s, u"Олег Сидоров"_s});
    EXPECT_EQ(resolveWith(gallery(0.24, false), absence(present, 1.0)),
              Outcome::recognized(0, close, Verdict::notStrict));
}

TEST(VoiceResolution, Verdicts)
{
    const Talk none;
    const float sure = distanceOf(gallery(0.2, true)[0]);
    // Distance exactly at the gate's limit is weak.
    EXPECT_EQ(resolveWith(gallery(0.2, true), none, 60.0, people, EnrollGate{.maxDistance = sure, .minSpeech = 20}),
              Outcome::recognized(0, sure, Verdict::weak));
    // Not learnable and above the gate: weak, not notStrict.
    const float far = distanceOf(gallery(0.27, false)[0]);
    EXPECT_EQ(resolveWith(gallery(0.27, false), none), Outcome::recognized(0, far, Verdict::weak));
    // Learnable and close: thin without speech, learn with a gate asking none.
    EXPECT_EQ(resolveWith(gallery(0.2, true), none, std::nullopt), Outcome::recognized(0, sure, Verdict::thin));
    EXPECT_EQ(resolveWith(gallery(0.2, true), none, std::nullopt, people, EnrollGate{.maxDistance = 0.25f, .minSpeech = 0}),
              Outcome::recognized(0, sure, Verdict::learn));
    EXPECT_EQ(resolveWith(gallery(0.2, true), none, 20.0), Outcome::recognized(0, sure, Verdict::learn));
    // A person made from a call-service name is never learned from.
    const QList<Candidate> auto_{{u"Анна Петрова"_s, true}, {u"Борис Смирнов"_s}};
    EXPECT_EQ(resolveWith(gallery(0.2, true), none, 60.0, auto_),
              Outcome::recognized(0, sure, Verdict::unconfirmedPerson));
}

TEST(VoiceResolution, TalkConfirmationAfterTheJudgeDeclined)
{
    RecognitionPolicy declining = policy();
    declining.judge = interceptJudge(-1);
    const RecognitionJudge::Stats stats{60, 5, 0.1};
    const QList<QList<Vector>> printSets = gallery(0.2, true, 4);
    const float d = distanceOf(printSets[0]);

    Talk talk;
    talk.confirms = true;
    talk.evidence = heard(u"Anna Petrova"_s, 15, 18.75);
    const Outcome confirmed = resolve(voice, people, printSets, declining, stats, gate, 60.0, talk);
    const auto *yes = std::get_if<Outcome::TalkConfirmed>(&confirmed.value);
    ASSERT_NE(yes, nullptr);
    EXPECT_EQ(yes->index, 0);
    EXPECT_EQ(yes->distance, d);
    EXPECT_EQ(yes->share, 0.8);
    EXPECT_EQ(yes->seconds, 15);
    EXPECT_NE(yes->rejection.as<MatchRejection::JudgeDeclined>(), nullptr);

    // 14.9 s: not enough.
    talk.evidence = heard(u"Анна Петрова"_s, 14.9, 15);
    const Outcome short_ = resolve(voice, people, printSets, declining, stats, gate, 60.0, talk);
    const auto *fresh = std::get_if<Outcome::New>(&short_.value);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(std::get_if<NewVoice::Rejected>(&fresh->kind.value), nullptr);
    // ... and that new voice resembles Анна: the participant hint.
    EXPECT_EQ(participantHint(short_, people), std::pair(0, d));

    // Another name, a share under 0.8, no evidence, or confirmation off: no confirmation.
    for (const std::optional<CallRosterHints::Evidence> &evidence :
         {std::optional(heard(u"Борис Смирнов"_s, 30, 30)), std::optional(heard(u"Анна Петрова"_s, 15, 18.76)),
          std::optional<CallRosterHints::Evidence>()}) {
        talk.evidence = evidence;
        const Outcome outcome = resolve(voice, people, printSets, declining, stats, gate, 60.0, talk);
        EXPECT_EQ(std::get_if<Outcome::TalkConfirmed>(&outcome.value), nullptr);
    }
    talk.evidence = heard(u"Анна Петрова"_s, 30, 30);
    talk.confirms = false;
    const Outcome off = resolve(voice, people, printSets, declining, stats, gate, 60.0, talk);
    EXPECT_EQ(std::get_if<Outcome::TalkConfirmed>(&off.value), nullptr);

    // Only a judge's decline can be confirmed: a voice too far from everybody stays new.
    talk.confirms = true;
    const Outcome far = resolveWith(gallery(0.5, true), talk);
    ASSERT_NE(std::get_if<Outcome::New>(&far.value), nullptr);
}

TEST(VoiceResolution, ParticipantHint)
{
    const MatchRejection declined = MatchRejection::judgeDeclined(0, 0.2f, 1.0, 3.0, std::nullopt);
    EXPECT_EQ(participantHint(Outcome::newVoice(NewVoice::rejected(declined), true), people), std::pair(0, 0.2f));
    EXPECT_EQ(participantHint(Outcome::newVoice(NewVoice::rejected(declined), true, u"Вера"_s), people), std::nullopt);
    const QList<Candidate> auto_{{u"Анна Петрова"_s, true}};
    EXPECT_EQ(participantHint(Outcome::newVoice(NewVoice::rejected(declined), true), auto_), std::nullopt);
    const MatchRejection atLimit = MatchRejection::judgeDeclined(0, 0.25f, 1.0, 3.0, std::nullopt);
    EXPECT_EQ(participantHint(Outcome::newVoice(NewVoice::rejected(atLimit), true), people), std::nullopt);
    const MatchRejection outside = MatchRejection::judgeDeclined(2, 0.2f, 1.0, 3.0, std::nullopt);
    EXPECT_EQ(participantHint(Outcome::newVoice(NewVoice::rejected(outside), true), people), std::nullopt);
    EXPECT_EQ(participantHint(Outcome::newVoice(NewVoice::notInRoster(0, 0.1f), true), people), std::nullopt);
    EXPECT_EQ(participantHint(Outcome::newVoice(NewVoice::rejected(MatchRejection::tooFar(0, 0.2f, 0.1f)), true), people),
              std::nullopt);
    EXPECT_EQ(participantHint(Outcome::recognized(0, 0.1f, Verdict::learn), people), std::nullopt);
}
