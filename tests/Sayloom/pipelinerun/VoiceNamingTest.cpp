#include "ArchiveFixture.h"
#include "TestSupport.h"

#include "appstate/StoreLookups.h"
#include "health/PipelineDiagnostics.h"
#include "pipeline/TalkCreations.h"
#include "pipeline/VoiceHooks.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

// A unit vector along axis `axis` of a 6-dimensional space, plus `tilt` along axis `towards`.
QList<float> axis(int axis, float tilt = 0, int towards = 5)
{
    QList<float> vector(6, 0.0f);
    vector[axis] = 1.0f;
    vector[towards] += tilt;
    return vector;
}

class Naming : public ::testing::Test {
protected:
    AppSettings::StoreOverride settings;
    QTemporaryDir data;
    ArchiveFixture archive;
    PipelineDiagnostics diagnostics;
    TalkHintJournal::DecisionCollector collector;
    std::shared_ptr<TalkCreations> creations = std::make_shared<TalkCreations>();
    QUuid meetingID = QUuid::createUuid();

    void SetUp() override
    {
        AppSettings::StorageLocation::setCustomDataDirectory(data.path());
        // The threshold rule decides; the judge's own figures are tested with the recognition core.
        AppSettings::store().setObject(AppSettings::recognitionJudgeKey, false);
    }
    void TearDown() override { AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt); }

    // Two known people far apart, Анна on axis 0 and Борис on axis 1.
    void knownPeople()
    {
        archive.speaker(u"Анна"_s, {Voiceprint{axis(0), std::nullopt}});
        archive.speaker(u"Борис"_s, {Voiceprint{axis(1), std::nullopt}});
        archive.context().save();
    }

    // Hooks over voices label -> (centroid, seconds of speech).
    VoiceHooks hooks(const QMap<QString, std::pair<QList<float>, double>> &voices,
                     const CallRosterHints::EvidenceByLabel &evidence = {})
    {
        VoiceHooksInput input;
        for (auto voice = voices.cbegin(); voice != voices.cend(); ++voice) {
            input.clustering.canonical.insert(voice.key(), voice.key());
            input.voices.insert(voice.key(), voice->first);
            input.judgeStats.insert(voice.key(), RecognitionJudge::Stats{voice->second, 5, 0.1});
        }
        input.evidence = evidence;
        input.meetingID = meetingID;
        VoiceHooks made = makeVoiceHooks(input, StoreLookups::fetchKnownVoicesOrThrow(archive.context()),
                                         archive.context(), diagnostics);
        made.collector = &collector;
        made.talkCreations = creations;
        return made;
    }

    QStringList linesAbout(const QString &label) const
    {
        return diagnostics.lines().filter(u"Голос "_s + label + u' ');
    }
};

} // namespace

TEST_F(Naming, AVoiceIsPlannedOnceWithOneHeaderOneDecisionAndOneSpeaker)
{
    const VoiceHooks run = hooks({{u"S1"_s, {axis(2), 30}}});
    const PlannedVoice first = run.plan(u"S1"_s);
    const qsizetype logged = diagnostics.lines().size();
    const PlannedVoice again = run.plan(u"S1"_s);
    EXPECT_EQ(diagnostics.lines().size(), logged);
    EXPECT_EQ(again.displayName, first.displayName);
    EXPECT_TRUE(again.isNew);
    EXPECT_EQ(linesAbout(u"S1"_s).filter(u"расстояния: <знакомых нет>"_s).size(), 1);

    run.flushDecisions();
    const auto [speaker, distance] = run.speaker(u"S1"_s);
    const auto [same, sameDistance] = run.speaker(u"S1"_s);
    EXPECT_EQ(speaker.id(), same.id());
    EXPECT_FALSE(distance);
    EXPECT_EQ(collector.bySpeaker.size(), 1);
    EXPECT_EQ(collector.bySpeaker.value(speaker.id()).size(), 1);
    EXPECT_EQ(collector.bySpeaker.value(speaker.id()).first().verdict, u"noCandidates"_s);
    // A first print of 30 s of speech, taken from this meeting.
    ASSERT_EQ(speaker.voiceprints().size(), 1);
    EXPECT_EQ(speaker.voiceprints().first().meetingID, meetingID);
    EXPECT_EQ(run.identityKey(u"S1"_s), u"voice#S1"_s);
}

TEST_F(Naming, NewVoicesAreNumberedOnlyWhenTheMeetingHasSeveral)
{
    EXPECT_EQ(hooks({{u"S1"_s, {axis(2), 30}}}).plan(u"S1"_s).displayName, u"Собеседник"_s);

    const VoiceHooks several = hooks({{u"S1"_s, {axis(2), 30}}, {u"S2"_s, {axis(3), 30}}});
    // Numbered in the order the voices are first planned.
    EXPECT_EQ(several.plan(u"S2"_s).displayName, u"Собеседник 1"_s);
    EXPECT_EQ(several.plan(u"S1"_s).displayName, u"Собеседник 2"_s);
}

TEST_F(Naming, AGalleryPersonDeletedDuringTheRunBecomesANewParticipant)
{
    knownPeople();
    const VoiceHooks run = hooks({{u"S1"_s, {axis(0), 30}}, {u"S2"_s, {axis(3), 30}}});
    const PlannedVoice planned = run.plan(u"S1"_s);
    EXPECT_EQ(planned.displayName, u"Анна"_s);
    EXPECT_FALSE(planned.isNew);
    EXPECT_EQ(run.identityKey(u"S1"_s), u"person#0"_s);

    const Speaker anna = StoreLookups::fetchKnownVoicesOrThrow(archive.context()).first().speaker;
    archive.context().remove(anna);
    archive.context().save();

    const auto [speaker, distance] = run.speaker(u"S1"_s);
    EXPECT_NE(speaker.id(), anna.id());
    EXPECT_EQ(speaker.name(), u"Собеседник 1"_s);
    EXPECT_TRUE(speaker.voiceprints().isEmpty());
    EXPECT_FALSE(distance);
    EXPECT_TRUE(diagnostics.lines().contains(
        u"Голос S1 → Анна удалён или слит, пока шла расшифровка — записываю как «Собеседник 1», без отпечатка"_s));
    ASSERT_EQ(collector.bySpeaker.value(speaker.id()).size(), 1);
    const TalkHintJournal::VoiceDecision gone = collector.bySpeaker.value(speaker.id()).first();
    EXPECT_EQ(gone.verdict, u"personGone"_s);
    EXPECT_EQ(gone.candidate, u"Анна"_s);
}

TEST_F(Naming, ARecognisedVoiceWithLittleSpeechLearnsNoPrint)
{
    knownPeople();
    const VoiceHooks run = hooks({{u"S1"_s, {axis(0), 12.4}}});
    run.plan(u"S1"_s);
    EXPECT_TRUE(diagnostics.lines().contains(u"Голос S1 → УЗНАН: Анна (расст. 0.000)"_s))
        << diagnostics.lines().join(u'\n').toStdString();
    EXPECT_TRUE(diagnostics.lines().contains(u"Голос S1 → узнан, но речи мало (12 с < 20 с) — отпечаток не дописан"_s));
    const auto [speaker, distance] = run.speaker(u"S1"_s);
    EXPECT_EQ(speaker.voiceprintCount(), 1);
    ASSERT_TRUE(distance);
    EXPECT_EQ(*distance, 0.0f);
    EXPECT_FALSE(collector.bySpeaker.value(speaker.id()).first().learned);
}

TEST_F(Naming, ReRecognisingAMeetingKeepsOnePrintOfIt)
{
    knownPeople();
    // Three runs over the same meeting, each hearing Анна a little differently.
    for (int run = 0; run < 3; ++run) {
        const VoiceHooks hooksOfRun = hooks({{u"S1"_s, {axis(0, 0.4f, 2 + run), 40}}});
        EXPECT_EQ(hooksOfRun.plan(u"S1"_s).displayName, u"Анна"_s) << diagnostics.lines().join(u'\n').toStdString();
        hooksOfRun.flushDecisions();
        archive.context().save();
    }
    const Speaker anna = StoreLookups::fetchKnownVoicesOrThrow(archive.context()).first().speaker;
    int ofThisMeeting = 0;
    for (const Voiceprint &print : anna.voiceprints())
        if (print.meetingID == meetingID)
            ++ofThisMeeting;
    EXPECT_EQ(ofThisMeeting, 1);
    EXPECT_EQ(anna.voiceprintCount(), 2);
}

TEST_F(Naming, OneCallAppNameGoesToTheFirstVoiceOnly)
{
    CallRosterHints::Evidence evidence;
    evidence.solo = 40;
    evidence.names = {{u"Иван Петров"_s, 40}};
    evidence.ownerQuiet = CallRosterHints::Evidence::OwnerQuiet{40, {{u"Иван Петров"_s, 40}}};
    const VoiceHooks run =
        hooks({{u"S1"_s, {axis(2), 40}}, {u"S2"_s, {axis(3), 40}}}, {{u"S1"_s, evidence}, {u"S2"_s, evidence}});
    EXPECT_EQ(run.plan(u"S1"_s).displayName, u"Собеседник 1"_s);
    EXPECT_EQ(run.plan(u"S2"_s).displayName, u"Собеседник 2"_s);
    EXPECT_EQ(diagnostics.lines().filter(u"по Толку это новый человек: Иван Петров"_s).size(), 1)
        << diagnostics.lines().join(u'\n').toStdString();
    EXPECT_EQ(linesAbout(u"S1"_s).filter(u"по Толку это новый человек"_s).size(), 1);

    run.flushDecisions();
    ASSERT_EQ(creations->planned().size(), 1);
    EXPECT_EQ(creations->planned().first().second, u"Иван Петров"_s);
    EXPECT_EQ(creations->planned().first().first.id(), run.speaker(u"S1"_s).first.id());
}

TEST_F(Naming, DeferredDecisionsAreRecordedUnderTheVoicesSpeakersInQueueOrder)
{
    const VoiceHooks run = hooks({{u"S1"_s, {axis(2), 30}}, {u"S2"_s, {axis(3), 30}}});
    run.flushDecisions();
    EXPECT_TRUE(collector.bySpeaker.isEmpty());

    TalkHintJournal::VoiceDecision absorbed;
    absorbed.verdict = u"talkAbsorbed"_s;
    absorbed.candidate = u"Вера"_s;
    run.deferDecision(absorbed, u"S2"_s);
    run.plan(u"S1"_s);
    run.flushDecisions();
    const Speaker s2 = run.speaker(u"S2"_s).first;
    const Speaker s1 = run.speaker(u"S1"_s).first;
    // S2's own decision comes with its speaker, before the deferred one.
    const QList<TalkHintJournal::VoiceDecision> decisions = collector.bySpeaker.value(s2.id());
    ASSERT_EQ(decisions.size(), 2);
    EXPECT_EQ(decisions[0].verdict, u"noCandidates"_s);
    EXPECT_EQ(decisions[1].verdict, u"talkAbsorbed"_s);
    EXPECT_EQ(collector.bySpeaker.value(s1.id()).size(), 1);
}

TEST_F(Naming, TheDistanceListShowsInfinityForAPersonWithoutPrintsOfTheDimension)
{
    EXPECT_EQ(distanceLabel(u"Анна"_s, {{1, 0, 0}}, {1, 0, 0, 0}), u"Анна=inf"_s);
    EXPECT_EQ(distanceLabel(u"Анна"_s, {{1, 0, 0, 0}, {1, 0, 0, 0}}, {1, 0, 0, 0}), u"Анна=0.000"_s);
}
