#include "RecordsTestSupport.h"

#include "recognition/VoiceprintStore.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

TEST(RecordConventions, IdentityIsTheStoredObject)
{
    auto container = inMemoryArchive();
    ModelContext &context = container->mainContext();
    const QUuid id = QUuid::createUuid();
    Meeting meeting(id, u"Встреча"_s, Date(1));
    Meeting twin(id, u"Встреча"_s, Date(1));
    EXPECT_NE(meeting, twin);
    context.insert(meeting);
    context.save();
    std::optional<Meeting> once = fetchById<Meeting>(context, id);
    std::optional<Meeting> again = fetchById<Meeting>(context, id);
    ASSERT_TRUE(once && again);
    EXPECT_EQ(*once, *again);
    EXPECT_EQ(qHash(*once), qHash(*again));
    EXPECT_EQ(*once, meeting);
}

TEST(RecordConventions, RelationshipEndsStayConsistent)
{
    auto container = inMemoryArchive();
    ModelContext &context = container->mainContext();
    Meeting a(QUuid::createUuid(), u"A"_s, Date(1));
    Meeting b(QUuid::createUuid(), u"B"_s, Date(2));
    context.insert(a);
    context.insert(b);
    Utterance line(QUuid::createUuid(), 0, 1, u"да"_s);

    // Appending in place is one announced write, and the line's end follows.
    int told = 0;
    Observer observer([](const Record &, int) {}, [&](const Record &, int property) {
        if (property == Meeting::Utterances)
            ++told;
    });
    observer.track([&] { a.utterances(); });
    a.changeInPlace<QList<Utterance>>(Meeting::Utterances, [&](QList<Utterance> &lines) { lines.append(line); });
    EXPECT_EQ(told, 1);
    EXPECT_EQ(line.meeting(), a);
    EXPECT_TRUE(line.isLive());   // joined the meeting's context

    line.setMeeting(b);
    EXPECT_TRUE(a.utterances().isEmpty());
    EXPECT_EQ(b.utterances(), QList<Utterance>{line});
    line.setMeeting(std::nullopt);
    EXPECT_TRUE(b.utterances().isEmpty());

    Bookmark mark(QUuid::createUuid(), 1, BookmarkKind::note, u""_s, Date(1), a);
    EXPECT_EQ(a.bookmarks(), QList<Bookmark>{mark});
    Bookmark loose(QUuid::createUuid(), 1, BookmarkKind::note, u""_s, Date(1));
    EXPECT_FALSE(loose.meeting().has_value());
    EXPECT_FALSE(loose.isLive());

    Project project(QUuid::createUuid(), u"П"_s);
    context.insert(project);
    a.setProjects({project});
    EXPECT_EQ(project.meetings(), QList<Meeting>{a});
    context.save();
    EXPECT_EQ(liveModels(QList<Meeting>{a, b}).size(), 2);
    context.remove(b);
    context.save();
    EXPECT_EQ(liveModels(QList<Meeting>{a, b}), QList<Meeting>{a});
}

TEST(RecordConventions, RandomVoiceprintBlobsNeverReadPastTheirEnd)
{
    QRandomGenerator random(20261217);
    for (int round = 0; round < 20000; ++round) {
        QByteArray blob(int(random.bounded(0, 96)), '\0');
        for (char &byte : blob)
            byte = char(random.bounded(256));
        if (round % 3 == 0 && blob.size() >= 16) {
            // Plausible headers with random counts.
            qint32 header[4] = {-1, 2, qint32(random.bounded(-2, 5)), qint32(random.bounded(-2, 5))};
            memcpy(blob.data(), header, sizeof header);
        }
        QList<Voiceprint> prints = VoiceprintStore::decode(blob);
        ASSERT_EQ(prints.size(), VoiceprintStore::count(blob));
        qsizetype floats = 0;
        for (const Voiceprint &print : prints)
            floats += print.embedding.size();
        ASSERT_LE(floats * 4, blob.size());
        Speaker speaker(QUuid::createUuid(), u"x"_s, blob, blob);
        ASSERT_EQ(speaker.voiceprints().size(), speaker.voiceprintCount());
    }
}
