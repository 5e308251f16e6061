#include "AppStateStore.h"

#include "appstate/StoreLookups.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

TEST(StoreLookups, ByIdAndMissing)
{
    AppStateStore store;
    Meeting meeting = store.meeting(u"Планёрка"_s);
    const Speaker speaker = store.speaker(u"Анна"_s);
    const Project project = store.project(u"Проект"_s);
    store.context().save();

    EXPECT_EQ(StoreLookups::fetchMeeting(meeting.id(), store.context())->title(), u"Планёрка"_s);
    EXPECT_EQ(StoreLookups::fetchSpeaker(speaker.id(), store.context())->name(), u"Анна"_s);
    EXPECT_EQ(StoreLookups::fetchProject(project.id(), store.context())->name(), u"Проект"_s);
    const QUuid unknown = QUuid::createUuid();
    EXPECT_FALSE(StoreLookups::fetchMeeting(unknown, store.context()));
    EXPECT_FALSE(StoreLookups::fetchSpeaker(meeting.id(), store.context()));
    EXPECT_FALSE(StoreLookups::fetchProject(unknown, store.context()));

    // A fetch that fails answers like no match.
    ASSERT_TRUE(store.runSql(u"DROP TABLE ZPROJECT"_s));
    EXPECT_FALSE(StoreLookups::fetchProject(project.id(), store.context()));
}

TEST(StoreLookups, LinesByIdAndOfAMeeting)
{
    AppStateStore store;
    Meeting meeting = store.meeting(u"Встреча"_s);
    Meeting other = store.meeting(u"Другая"_s);
    const Utterance late = store.line(meeting, 30, u"поздняя"_s);
    const Utterance early = store.line(meeting, 5, u"ранняя"_s);
    const Utterance tieA = store.line(meeting, 10, u"первая при равенстве"_s);
    const Utterance gone = store.line(meeting, 1, u"удалённая"_s);
    store.line(other, 2, u"чужая"_s);
    Utterance orphan(QUuid::createUuid(), 0, 1, u"без встречи"_s);
    store.context().insert(orphan);
    store.context().save();

    const auto byID = StoreLookups::utterancesByID({late.id(), early.id(), QUuid::createUuid(), late.id()}, store.context());
    EXPECT_EQ(byID.size(), 2);
    EXPECT_EQ(byID.constFind(late.id())->text(), u"поздняя"_s);
    EXPECT_TRUE(StoreLookups::utterancesByID({}, store.context()).isEmpty());

    store.context().remove(gone);   // deleted in this context, not saved
    QStringList texts;
    for (const Utterance &line : StoreLookups::meetingUtterances(meeting.id(), store.context()))
        texts.append(line.text());
    EXPECT_EQ(texts, (QStringList{u"ранняя"_s, u"первая при равенстве"_s, u"поздняя"_s}));
    Q_UNUSED(tieA);
    EXPECT_TRUE(StoreLookups::meetingUtterances(QUuid(), store.context()).isEmpty());
}

TEST(StoreLookups, KnownVoicesLeaveOutOwnerUnnamedAndPrintless)
{
    AppStateStore store;
    const auto withPrints = [&store](const QString &name, bool named, bool owner, QList<QList<float>> vectors) {
        Speaker speaker(QUuid::createUuid(), name, std::nullopt, std::nullopt, named, owner);
        QList<Voiceprint> prints;
        for (const auto &vector : vectors)
            prints.append(Voiceprint{vector, std::nullopt});
        speaker.setVoiceprints(prints);
        store.context().insert(speaker);
        return speaker;
    };
    withPrints(u"Я"_s, true, true, {{1, 0, 0}});
    withPrints(u"Голос 3"_s, false, false, {{0, 1, 0}});
    withPrints(u"Без отпечатка"_s, true, false, {});
    const Speaker anna = withPrints(u"Анна"_s, true, false, {{0, 0, 1}, {0, 0.1f, 1}});
    const Speaker boris = withPrints(u"Борис"_s, true, false, {{0, 1, 0}});
    store.context().save();

    const auto voices = StoreLookups::fetchKnownVoices(store.context());
    QSet<QString> names;
    for (const auto &voice : voices)
        names.insert(voice.speaker.name());
    EXPECT_EQ(names, (QSet<QString>{u"Анна"_s, u"Борис"_s}));

    // The owner's own print is never matched, however close.
    const auto ownerLike = StoreLookups::matchEnrolled({1, 0, 0}, voices, std::nullopt);
    EXPECT_FALSE(ownerLike.match());
    const auto match = StoreLookups::matchEnrolled({0, 0.02f, 1}, voices, std::nullopt);
    ASSERT_TRUE(match.match());
    EXPECT_EQ(match.match()->speaker.id(), anna.id());
    Q_UNUSED(boris);

    // An empty gallery never matches and reports a pool of 0.
    const auto none = StoreLookups::matchEnrolled({0, 0, 1}, {}, std::nullopt);
    ASSERT_TRUE(none.rejection());
    EXPECT_EQ(*none.rejection(), MatchRejection::noCandidates(0));
}
