#include "SpeakerEditsSupport.h"

#include "health/AuditDismissalStore.h"
#include "roster/CallRosterHints.h"

#include <QThread>

#include <atomic>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

using Kind = SpeakerEditor::RenameResult::Kind;

class SpeakerNaming : public EditFixture {};

struct RenameCase {
    const char *label;
    QString current;
    bool named;
    bool owner;
    QString newName;
    Kind expected;
    QString storedName;   // the name read back from the reopened file
};

TEST_F(SpeakerNaming, RenameOutcomesAreStoredAndReadBack)
{
    const RenameCase cases[] = {
        {"same text in spaces", u"Анна"_s, true, false, u"  Анна \n"_s, Kind::unchanged, u"Анна"_s},
        {"another letter case is a rename", u"анна"_s, true, false, u"Анна"_s, Kind::renamed, u"Анна"_s},
        {"blank", u"Анна"_s, true, false, u"   "_s, Kind::rejected, u"Анна"_s},
        {"placeholder", u"Анна"_s, true, false, u"Собеседник"_s, Kind::rejected, u"Анна"_s},
        {"numbered placeholder in capitals", u"Анна"_s, true, false, u"СОБЕСЕДНИК 12"_s, Kind::rejected, u"Анна"_s},
        {"owner alias", u"Собеседник"_s, false, false, u"я"_s, Kind::rejected, u"Собеседник"_s},
        {"a new name", u"Собеседник 2"_s, false, false, u" Пётр Иванов "_s, Kind::renamed, u"Пётр Иванов"_s},
    };
    for (const RenameCase &c : cases) {
        SCOPED_TRACE(c.label);
        Speaker speaker = voiceNamed(c.current);
        speaker.setIsNamed(c.named);
        speaker.setIsLocalUser(c.owner);
        const QUuid id = speaker.id();
        context().save();
        EXPECT_EQ(SpeakerEditor::rename(speaker, c.newName, context()).kind, c.expected);
        archive.reopen();
        EXPECT_EQ(stored<Speaker>(id).name(), c.storedName);
        EXPECT_EQ(stored<Speaker>(id).isNamed(), c.expected == Kind::renamed || c.named);
        context().remove(stored<Speaker>(id));
        context().save();
    }
}

TEST_F(SpeakerNaming, ANameAnotherPersonBearsIsADuplicateOrRejectedForTheOwner)
{
    Speaker person = archive.speaker(u"Пётр Сергеевич"_s);
    MeetingBuilder(archive, u"Встреча"_s).line(0, 1, u"привет"_s, person).build();
    Speaker voice = voiceNamed(u"Собеседник 1"_s);
    Speaker owner = SpeakerStore::ensureLocalUser(context());
    context().save();

    for (const QString &variant : {u"петр  сергеевич"_s, u"ПЁТР, Сергеевич"_s}) {
        EXPECT_EQ(SpeakerEditor::rename(voice, variant, context()), SpeakerEditor::RenameResult::duplicate(person.id()));
    }
    EXPECT_EQ(SpeakerEditor::rename(voice, u"Сергеевич Пётр"_s, context()).kind, Kind::renamed);
    EXPECT_EQ(SpeakerEditor::rename(owner, u"Пётр Сергеевич"_s, context()).kind, Kind::rejected);
    EXPECT_TRUE(signals_.payloads.isEmpty());   // the voice took part in no meeting

    const QUuid voiceID = voice.id();
    archive.reopen();
    EXPECT_EQ(stored<Speaker>(voiceID).name(), u"Сергеевич Пётр"_s);
    EXPECT_EQ(stored<Speaker>(person.id()).name(), u"Пётр Сергеевич"_s);
    EXPECT_EQ(stored<Speaker>(owner.id()).name(), u"Я"_s);
}

TEST_F(SpeakerNaming, GoneSpeakerIsGone)
{
    Speaker voice = voiceNamed();
    context().save();
    context().remove(voice);
    context().save();
    EXPECT_EQ(SpeakerEditor::rename(voice, u"Анна"_s, context()).kind, Kind::gone);
    EXPECT_FALSE(SpeakerEditor::revertToLabel(voice, u"Собеседник"_s, context()));
}

TEST_F(SpeakerNaming, LookupPrefersMostMeetingsThenSmallestIdText)
{
    // Same name, 3 meetings against 5.
    Speaker few(fixedUuid(1), u"Анна Смирнова"_s);
    Speaker many(fixedUuid(2), u"анна смирнова"_s);
    Speaker tie(fixedUuid(3), u"Анна  Смирнова"_s);
    for (Speaker *speaker : {&few, &many, &tie}) {
        speaker->setIsNamed(true);
        context().insert(*speaker);
    }
    for (int i = 0; i < 5; ++i) {
        MeetingBuilder builder(archive, u"Встреча %1"_s.arg(i), 1'700'000'000 + i * 3600);
        builder.line(0, 1, u"да"_s, many);
        if (i < 3)
            builder.line(1, 2, u"нет"_s, few).line(2, 3, u"ну"_s, tie);
        builder.build();
    }
    context().save();
    archive.reopen();
    std::optional<Speaker> found = SpeakerEditor::existingSpeaker(u"Анна Смирнова"_s, std::nullopt, context());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id(), fixedUuid(2));
    found = SpeakerEditor::existingSpeaker(u"Анна Смирнова"_s, fixedUuid(2), context());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id(), fixedUuid(1));   // 3 meetings each: the smaller id text
    EXPECT_FALSE(SpeakerEditor::existingSpeaker(u"Смирнова Анна"_s, std::nullopt, context()));
}

TEST_F(SpeakerNaming, MakeSpeakerGivesPlaceholderForNonNames)
{
    for (const std::optional<QString> &name : {std::optional<QString>(), std::optional(u"Я"_s), std::optional(u" "_s),
                                               std::optional(u"собеседник 3"_s)}) {
        const Speaker speaker = SpeakerEditor::makeSpeaker(name, context());
        EXPECT_EQ(speaker.name(), u"Собеседник"_s);
        EXPECT_FALSE(speaker.isNamed());
    }
    const Speaker named = SpeakerEditor::makeSpeaker(u"  Ольга "_s, context());
    EXPECT_EQ(named.name(), u"Ольга"_s);
    EXPECT_TRUE(named.isNamed());
    EXPECT_FALSE(named.isLocalUser());
    EXPECT_EQ(named.colorIndex(), -1);
}

TEST_F(SpeakerNaming, NamingAnUnnamedVoiceSignalsOnceWithItsMeeting)
{
    Speaker voice = voiceNamed(u"Собеседник 1"_s);
    Speaker person = archive.speaker(u"Ольга"_s);
    const Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 1, u"да"_s, voice).line(1, 2, u"нет"_s, person).build();
    context().save();

    EXPECT_EQ(SpeakerEditor::rename(person, u"Ольга Петровна"_s, context()).kind, Kind::renamed);
    EXPECT_TRUE(signals_.payloads.isEmpty());
    EXPECT_EQ(SpeakerEditor::rename(voice, u"Игорь"_s, context()).kind, Kind::renamed);
    ASSERT_EQ(signals_.payloads.size(), 1);
    EXPECT_EQ(signals_.payloads[0], (PersonVoiceSignal::Payload{voice.id(), {meeting.id()}}));

    // Naming without checks signals too, but does not save.
    Speaker other = voiceNamed(u"Собеседник 2"_s);
    MeetingBuilder(archive, u"Вторая"_s).line(0, 1, u"ага"_s, other).build();
    context().save();
    SpeakerEditor::assignName(other, u" Вера "_s);
    EXPECT_EQ(other.name(), u" Вера "_s);
    EXPECT_EQ(signals_.payloads.size(), 2);
    archive.reopen();
    EXPECT_EQ(stored<Speaker>(other.id()).name(), u"Собеседник 2"_s);
}

TEST_F(SpeakerNaming, TheSignalReachesAListenerOnAnotherThread)
{
    QThread thread;
    QObject listener;
    listener.moveToThread(&thread);
    std::atomic<int> received = 0;
    QUuid personID;
    QObject::connect(&PersonVoiceSignal::shared(), &PersonVoiceSignal::posted, &listener,
                     [&](const PersonVoiceSignal::Payload &payload) {
                         personID = payload.personID;
                         ++received;
                     });
    thread.start();
    Speaker voice = voiceNamed();
    MeetingBuilder(archive, u"Встреча"_s).line(0, 1, u"да"_s, voice).build();
    context().save();
    EXPECT_EQ(SpeakerEditor::rename(voice, u"Игорь"_s, context()).kind, Kind::renamed);
    EXPECT_TRUE(waitUntil([&] { return received.load() == 1; }));
    thread.quit();
    thread.wait();
    EXPECT_EQ(personID, voice.id());
}

TEST_F(SpeakerNaming, SignalNamesOnlyOneToThreeMeetings)
{
    Speaker voice = voiceNamed();
    for (int i = 0; i < 4; ++i)
        MeetingBuilder(archive, u"Встреча %1"_s.arg(i)).line(0, 1, u"да"_s, voice).build();
    context().save();
    EXPECT_EQ(SpeakerEditor::rename(voice, u"Игорь"_s, context()).kind, Kind::renamed);
    EXPECT_TRUE(signals_.payloads.isEmpty());
}

TEST_F(SpeakerNaming, RevertToLabelTakesOnlyLabels)
{
    Speaker person = archive.speaker(u"Ольга"_s);
    Speaker owner = SpeakerStore::ensureLocalUser(context());
    context().save();
    EXPECT_FALSE(SpeakerEditor::revertToLabel(person, u"Ольга"_s, context()));
    EXPECT_FALSE(SpeakerEditor::revertToLabel(owner, u"Собеседник"_s, context()));
    EXPECT_TRUE(SpeakerEditor::revertToLabel(person, u"Собеседник 4"_s, context()));
    archive.reopen();
    EXPECT_EQ(stored<Speaker>(person.id()).name(), u"Собеседник 4"_s);
    EXPECT_FALSE(stored<Speaker>(person.id()).isNamed());
}

struct RefusalCase {
    const char *label;
    QStringList others;
    QString processingState;
    bool applied;
    QString label_;
};

TEST_F(SpeakerNaming, RefusingAServiceNameRemembersItAndPicksAFreeLabel)
{
    const RefusalCase cases[] = {
        {"no other participant", {}, u"done"_s, true, u"Собеседник"_s},
        {"labels 1 and 3 taken", {u"Собеседник 1"_s, u"Собеседник 3"_s}, u"done"_s, true, u"Собеседник 2"_s},
        {"being processed", {}, u"processing"_s, false, u"Иван Орлов"_s},
    };
    const AuditDismissalStore dismissals{AppSettings::store()};
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.label);
        dismissals.defaults.removeObject(AuditDismissalStore::key);
        Speaker voice = archive.speaker(u"Иван Орлов"_s);
        voice.setServiceAutoName(u"Иван Орлов"_s);
        Speaker owner = SpeakerStore::ensureLocalUser(context());
        MeetingBuilder builder(archive, u"Звонок"_s);
        builder.line(0, 1, u"алло"_s, voice).line(1, 2, u"да"_s, owner);
        for (const QString &name : c.others)
            builder.line(2, 3, u"угу"_s, voiceNamed(name));
        Meeting meeting = builder.build();
        meeting.setProcessingState(c.processingState);
        context().save();

        EXPECT_EQ(SpeakerEditor::refuseServiceName(voice, meeting, context()), c.applied);
        EXPECT_EQ(SpeakerEditor::refuseServiceName(voice, meeting, context()), false);   // no service name any more
        const QString key = CallRosterHints::serviceNameRefusalKey(u"Иван Орлов"_s, meeting.id());
        EXPECT_EQ(dismissals.dismissed(), c.applied ? QSet<QString>{key} : QSet<QString>{});
        EXPECT_TRUE(key.endsWith(u".иван орлов"_s));
        const QUuid id = voice.id();
        archive.reopen();
        EXPECT_EQ(stored<Speaker>(id).name(), c.label_);
        EXPECT_EQ(stored<Speaker>(id).isNamed(), !c.applied);
        EXPECT_EQ(stored<Speaker>(id).serviceAutoName().isEmpty(), c.applied);
    }
    EXPECT_TRUE(signals_.payloads.isEmpty());
}

TEST_F(SpeakerNaming, RefusingTwiceInOneMeetingStoresTheEntryOnce)
{
    Meeting meeting = MeetingBuilder(archive, u"Звонок"_s).build();
    for (int i = 0; i < 2; ++i) {
        Speaker voice = archive.speaker(u"Иван Орлов"_s);
        voice.setServiceAutoName(u"Иван Орлов"_s);
        Utterance line(QUuid::createUuid(), i, i + 1, u"алло"_s, std::nullopt, voice);
        line.setMeeting(meeting);
        meeting.refreshDerivedFields();
        context().save();
        EXPECT_TRUE(SpeakerEditor::refuseServiceName(voice, meeting, context()));
    }
    EXPECT_EQ(AppSettings::store().stringList(AuditDismissalStore::key)->size(), 1);
}

TEST_F(SpeakerNaming, ConfirmingAServiceNameClearsItAndSignals)
{
    Speaker voice = archive.speaker(u"Иван Орлов"_s);
    voice.setServiceAutoName(u"Иван Орлов"_s);
    const Meeting meeting = MeetingBuilder(archive, u"Звонок"_s).line(0, 1, u"алло"_s, voice).build();
    Speaker plain = archive.speaker(u"Ольга"_s);
    context().save();
    EXPECT_FALSE(SpeakerEditor::confirmServiceName(plain, context()));
    EXPECT_TRUE(SpeakerEditor::confirmServiceName(voice, context()));
    ASSERT_EQ(signals_.payloads.size(), 1);
    EXPECT_EQ(signals_.payloads[0].originMeetingIDs, QSet<QUuid>{meeting.id()});
    archive.reopen();
    EXPECT_TRUE(stored<Speaker>(voice.id()).serviceAutoName().isEmpty());
    EXPECT_EQ(stored<Speaker>(voice.id()).name(), u"Иван Орлов"_s);
}

} // namespace
