#include "SpeakerStoreSupport.h"

#include "recognition/SpeakerStore.h"
#include "recognition/SpeakerStoreRestore.h"
#include "recognition/VoiceprintExchange.h"
#include "storage/StoreHealth.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

using File = VoiceprintExchange::VoiceprintExportFile;
using Report = VoiceprintExchange::ImportReport;

namespace {

QString base64(const QList<float> &vector)
{
    return QString::fromLatin1(VoiceEmbedding::data(vector).toBase64());
}

File::Person person(const QString &name, const QList<QList<float>> &vectors, std::optional<QString> company = std::nullopt)
{
    File::Person entry;
    entry.name = name;
    entry.colorIndex = 3;
    for (const QList<float> &vector : vectors)
        entry.voiceprints.append({base64(vector)});
    entry.company = std::move(company);
    return entry;
}

File fileOf(const QList<File::Person> &people, qint64 dim = 8)
{
    File file;
    file.format = VoiceprintExchange::format;
    file.version = VoiceprintExchange::currentVersion;
    file.dim = dim;
    file.people = people;
    return file;
}

QList<Speaker> peopleNamed(ModelContext &context, const QString &name)
{
    QList<Speaker> found;
    for (const Speaker &speaker : context.fetch(FetchDescriptor<Speaker>{})) {
        if (speaker.name() == name)
            found.append(speaker);
    }
    return found;
}

} // namespace

TEST(VoiceprintImport, SameNewNameTwiceMakesOnePersonAndReimportChangesNothing)
{
    ArchiveFixture archive;
    const File file = fileOf({person(u"Анна Петрова"_s, {voice(1)}, u"  Альфа "_s), person(u"  анна петрова \n"_s, {voice(2)}),
                              person(u"я"_s, {voice(3)}), person(u"Собеседник"_s, {voice(3)}), person(u"Собеседник 4"_s, {voice(3)})});
    EXPECT_EQ(SpeakerStore::importVoiceprints(file, archive.context()), (Report{1, 1, 3, 2}));
    archive.context().save();
    const QList<Speaker> anna = peopleNamed(archive.context(), u"Анна Петрова"_s);
    ASSERT_EQ(anna.size(), 1);
    EXPECT_TRUE(anna.first().isNamed());
    EXPECT_EQ(anna.first().colorIndex(), 3);
    EXPECT_EQ(anna.first().company(), u"Альфа"_s);
    EXPECT_EQ(anna.first().voiceprints(), (QList<Voiceprint>{{voice(1), std::nullopt}, {voice(2), std::nullopt}}));

    Speaker stored = anna.first();
    stored.setCompany(QString());
    EXPECT_EQ(SpeakerStore::importVoiceprints(file, archive.context()), (Report{0, 0, 5, 0}));
    EXPECT_EQ(stored.company(), u"Альфа"_s);   // blank fields are still filled
    EXPECT_EQ(stored.voiceprints().size(), 2);
}

TEST(VoiceprintImport, OnlyNamedPeopleReceiveTheOneWithMostPrintsFirst)
{
    ArchiveFixture archive;
    Speaker owner = SpeakerStore::ensureLocalUser(archive.context());
    owner.setName(u"Борис"_s);
    addVoice(archive, u"Борис"_s);
    QList<Voiceprint> three, five;
    for (int i = 0; i < 5; ++i)
        (i < 3 ? three : five).append({voice(i), QUuid::createUuid()});
    for (int i = 3; i < 8; ++i)
        five.append({QList<float>(8, 0.0f), QUuid::createUuid()});
    five = {{voice(3), QUuid::createUuid()}, {voice(4), QUuid::createUuid()}, {voice(5), QUuid::createUuid()},
            {voice(6), QUuid::createUuid()}, {voice(7), QUuid::createUuid()}};
    Speaker fewer = archive.speaker(u"Борис"_s, three);
    Speaker more = archive.speaker(u"борис"_s, five);
    const QList<float> fresh{0, 0, 0, 0, 0, 0, -1, 1};
    EXPECT_EQ(SpeakerStore::importVoiceprints(fileOf({person(u"Борис"_s, {fresh})}), archive.context()), (Report{0, 1, 0, 1}));
    EXPECT_EQ(more.voiceprints().size(), 6);
    EXPECT_EQ(fewer.voiceprints().size(), 3);
    EXPECT_TRUE(owner.voiceprints().isEmpty());

    // A seventh distinct print drops the oldest and still counts.
    const QList<float> seventh{0, 0, 0, 0, 0, 1, -1, 0};
    EXPECT_EQ(SpeakerStore::importVoiceprints(fileOf({person(u"Борис"_s, {seventh})}), archive.context()), (Report{0, 1, 0, 1}));
    EXPECT_EQ(more.voiceprints().size(), 6);
    EXPECT_EQ(more.voiceprints().first().embedding, voice(4));
}

TEST(VoiceprintImport, UnusablePrintsAreDroppedAndNearDuplicatesCountOnce)
{
    ArchiveFixture archive;
    File::Person broken = person(u"Вера"_s, {});
    broken.voiceprints = {{base64(voice(1)).insert(4, u'\n')}, {QString::fromLatin1(QByteArray(10, '\x01').toBase64())}};
    File::Person twins = person(u"Глеб"_s, {voice(1), voice(1)});
    File::Person mixed = person(u"Дина"_s, {voice(1), voice(2, 6)});
    EXPECT_EQ(SpeakerStore::importVoiceprints(fileOf({broken, twins, mixed}), archive.context()), (Report{2, 0, 1, 2}));
    EXPECT_TRUE(peopleNamed(archive.context(), u"Вера"_s).isEmpty());
    EXPECT_EQ(peopleNamed(archive.context(), u"Дина"_s).first().voiceprints().size(), 1);

    // Without the length check a 6-float print is taken; a person's stored prints share one
    // length, so a print of another length than the first is not kept beside it.
    EXPECT_EQ(SpeakerStore::importVoiceprints(fileOf({person(u"Жанна"_s, {voice(2, 6)})}, 0), archive.context()), (Report{1, 0, 0, 1}));
    EXPECT_EQ(SpeakerStore::importVoiceprints(fileOf({person(u"Зоя"_s, {voice(2, 6)})}, 8), archive.context()), (Report{0, 0, 1, 0}));
    EXPECT_EQ(SpeakerStore::importVoiceprints(fileOf({person(u"Жанна"_s, {voice(1)})}, 0), archive.context()), (Report{0, 0, 1, 0}));
}

TEST(LocalUser, EnsureAdoptsExactlyЯAndCreatesOtherwise)
{
    ArchiveFixture archive;
    Speaker spaced = addVoice(archive, u" я "_s);
    const Speaker created = SpeakerStore::ensureLocalUser(archive.context());
    EXPECT_NE(created.id(), spaced.id());
    EXPECT_EQ(created.name(), u"Я"_s);
    EXPECT_TRUE(created.isLocalUser() && created.isNamed());
    EXPECT_EQ(created.colorIndex(), -1);
    EXPECT_TRUE(archive.context().hasChanges());   // inserted, not saved

    ArchiveFixture other;
    Speaker me = addVoice(other, u"Я"_s);
    other.context().save();
    EXPECT_EQ(SpeakerStore::ensureLocalUser(other.context()).id(), me.id());
    EXPECT_TRUE(me.isLocalUser() && me.isNamed());
    EXPECT_EQ(other.context().fetchCount(FetchDescriptor<Speaker>{}), 1);
}

TEST(LocalUser, SettersSaveAndABlankDepartmentCreatesNothing)
{
    ArchiveFixture archive;
    SpeakerStore::setLocalUserDepartment(u"   "_s, archive.context());
    EXPECT_FALSE(SpeakerStore::localUser(archive.context()));
    EXPECT_FALSE(archive.context().hasChanges());

    SpeakerStore::setLocalUserName(u" \n "_s, archive.context());
    EXPECT_FALSE(archive.context().hasChanges());
    EXPECT_EQ(SpeakerStore::localUser(archive.context())->name(), u"Я"_s);
    SpeakerStore::setLocalUserName(u"  Анна  "_s, archive.context());
    SpeakerStore::setLocalUserDepartment(u" Продажи "_s, archive.context());
    archive.reopen();
    const std::optional<Speaker> owner = SpeakerStore::localUser(archive.context());
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->name(), u"Анна"_s);
    EXPECT_EQ(owner->department(), u"Продажи"_s);
    SpeakerStore::setLocalUserDepartment(u""_s, archive.context());
    EXPECT_EQ(owner->department(), QString());
}

TEST(LocalUser, AFailedSetterSaveIsReportedAndTheChangeStays)
{
    ArchiveFixture archive;
    SpeakerStore::setLocalUserName(u"Анна"_s, archive.context());
    StoreHealth::shared().reset();
    ASSERT_TRUE(archive.runSql(u"CREATE TRIGGER refuse BEFORE UPDATE ON ZSPEAKER BEGIN SELECT RAISE(ABORT, 'нет'); END"_s));
    SpeakerStore::setLocalUserName(u"Борис"_s, archive.context());
    EXPECT_TRUE(StoreHealth::shared().failure().has_value());
    EXPECT_TRUE(archive.context().hasChanges());
    EXPECT_EQ(SpeakerStore::localUser(archive.context())->name(), u"Борис"_s);
    StoreHealth::shared().reset();
}

TEST(LocalUser, MakingAnotherSpeakerTheOwnerMergesItIn)
{
    ArchiveFixture archive;
    Speaker owner = SpeakerStore::ensureLocalUser(archive.context());
    SpeakerStore::makeLocalUser(owner, archive.context());
    EXPECT_TRUE(owner.isLocalUser());
    Speaker voice1 = addVoice(archive);
    voice1.setVoiceprints({{voice(1), QUuid::createUuid()}});
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 1, u"раз"_s, voice1).build();
    archive.context().save();
    SpeakerStore::makeLocalUser(voice1, archive.context());
    archive.context().save();
    EXPECT_FALSE(fetchById<Speaker>(archive.context(), voice1.id()));
    EXPECT_EQ(meeting.utterances().first().speaker()->id(), owner.id());
    EXPECT_EQ(owner.voiceprints().size(), 1);
    EXPECT_EQ(owner.name(), u"Я"_s);
}

TEST(SameNameRestore, ThreeRecordsFoldIntoTheOneWithMostLinesKeepingPrints)
{
    ArchiveFixture archive;
    Speaker first = addVoice(archive, u"Иван Смирнов"_s);
    first.setCreatedAt(Date(1000));
    Speaker few = archive.speaker(u" иван смирнов"_s, {{voice(2), QUuid::createUuid()}});
    Speaker later = addVoice(archive, u"ИВАН СМИРНОВ "_s);
    later.setCreatedAt(Date(2000));
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).build();
    for (int i = 0; i < 10; ++i) {
        addLine(meeting, i, i + 1, first);
        addLine(meeting, i, i + 1, later);
    }
    for (int i = 0; i < 3; ++i)
        addLine(meeting, i, i + 1, few);
    archive.context().save();

    const std::optional<SpeakerStore::RestorePlan> plan = SpeakerStore::restorePlan(u"иван смирнов"_s, archive.context());
    ASSERT_TRUE(plan);
    EXPECT_EQ(*plan, (SpeakerStore::RestorePlan{u"Иван Смирнов"_s, 23, 2, true}));
    EXPECT_EQ(SpeakerStore::restore(u"иван смирнов"_s, archive.context()), plan);
    archive.context().save();
    EXPECT_TRUE(first.isNamed());
    EXPECT_EQ(first.voiceprints().size(), 1);
    EXPECT_EQ(meeting.participantSpeakers().size(), 1);
    EXPECT_EQ(archive.context().fetchCount(FetchDescriptor<Speaker>{}), 1);

    EXPECT_FALSE(SpeakerStore::restorePlan(u"Собеседник 2"_s, archive.context()));
    EXPECT_FALSE(SpeakerStore::restorePlan(u"Пётр"_s, archive.context()));
}
