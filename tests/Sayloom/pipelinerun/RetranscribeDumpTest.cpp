#include "ArchiveFixture.h"
#include "TestSupport.h"

#include "entry/RetranscribeDump.h"
#include "recognition/VoiceEmbedding.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;
using namespace sayloom::RetranscribeDump;

TEST(RetranscribeDump, AnEmptyMeetingGivesBothCountsAndTheLogHeading)
{
    Snapshot snapshot;
    snapshot.processingState = u"done"_s;
    EXPECT_EQ(snapshot.text(), u"фаза: done\n"
                               u"обрыв микрофона: false\n"
                               u"обрыв системной: false\n"
                               u"запись прервана: false\n"
                               u"саммари есть: false\n"
                               u"участники (0):\n"
                               u"реплики (0):\n"
                               u"журнал распознавания:\n"_s);
}

TEST(RetranscribeDump, GoldenTextOfAProcessedMeeting)
{
    const QByteArray embedding = VoiceEmbedding::data({0.25f, -1.0f});
    Snapshot snapshot;
    snapshot.processingState = u"done"_s;
    snapshot.systemTrackTruncated = true;
    snapshot.hasSummary = true;
    snapshot.participants = {{u"Собеседник 2"_s, false, false, 1}, {u"Я"_s, false, true, 0},
                             {u"Собеседник 1"_s, false, false, 0}};
    snapshot.lines = {
        {4.5, 6.25, u"ответ"_s, u"Я"_s, false, true, std::nullopt, std::nullopt},
        {1.0, 2.0, u"вопрос"_s, u"Собеседник 1"_s, false, false, 0.12345f, embedding},
        {1.0, 2.0, u"вопрос"_s, u"?"_s, false, false, std::nullopt, QByteArray()},
        {1.0, 2.0, u"а также"_s, u"Собеседник 2"_s, false, false, std::nullopt, std::nullopt},
    };
    snapshot.recognitionLog = u"=== Обработка встречи (2026-03-05 21:30:00 +0000) ===\n"
                              u"Знакомые голоса в базе (3): Вера[2×отпеч.], Анна[1×отпеч.], Борис[4×отпеч.]\n"
                              u"Голос S1 (256d), порог матчинга 0.3, расстояния: Вера=0.412, Анна=0.118\n"
                              u"Микрофон («Я»): 2 сегм., распознано речи 3.0 с, за 12.5 с\n"
                              u"⛔️ Остановлено пользователем (через 0.4 с).\n"_s;
    const QString fingerprint =
        QString::fromLatin1(QCryptographicHash::hash(embedding, QCryptographicHash::Sha256).left(6).toHex());
    EXPECT_EQ(fingerprint.size(), 12);
    EXPECT_EQ(snapshot.text(),
              u"фаза: done\n"
              u"обрыв микрофона: false\n"
              u"обрыв системной: true\n"
              u"запись прервана: false\n"
              u"саммари есть: true\n"
              u"участники (3):\n"
              u"  Собеседник 1 named=false local=false отпечатков=0\n"
              u"  Собеседник 2 named=false local=false отпечатков=1\n"
              u"  Я named=false local=true отпечатков=0\n"
              u"реплики (4):\n"
              u"  1.000–2.000 [Собеседник 2 named=false local=false] d=— emb=— а также\n"
              u"  1.000–2.000 [? named=false local=false] d=— emb=— вопрос\n"_s
                  + u"  1.000–2.000 [Собеседник 1 named=false local=false] d=0.1235 emb="_s + fingerprint
                  + u" вопрос\n"
                    u"  4.500–6.250 [Я named=false local=true] d=— emb=— ответ\n"
                    u"журнал распознавания:\n"
                    u"  === Обработка встречи (<дата>) ===\n"
                    u"  Знакомые голоса в базе (3): Анна[1×отпеч.], Борис[4×отпеч.], Вера[2×отпеч.]\n"
                    u"  Голос S1 (256d), порог матчинга 0.3, расстояния: Анна=0.118, Вера=0.412\n"
                    u"  Микрофон («Я»): 2 сегм., распознано речи 3.0 с, за <t>\n"
                    u"  ⛔️ Остановлено пользователем (через <t>).\n"
                    u"  \n"_s);
}

TEST(RetranscribeDump, LogLinesAreNormalised)
{
    struct Case {
        QString line;
        QString expected;
    };
    const Case cases[] = {
        {u"Знакомые голоса в базе (3): Вера, Анна, Борис"_s, u"Знакомые голоса в базе (3): Анна, Борис, Вера"_s},
        {u"Начало (2026-01-02 03:04:05 -0130) и за 12.5 с"_s, u"Начало (<дата>) и за <t>"_s},
        {u"через 3.25 с"_s, u"через 3.25 с"_s},
        {u"за 12 с"_s, u"за 12 с"_s},
        {u"ничего особенного"_s, u"ничего особенного"_s},
        // The list follows the last marker; what comes before it stays.
        {u"расстояния: б, а (расстояния: г, в"_s, u"расстояния: б, а (расстояния: в, г"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(normalizedLogLine(c.line), c.expected) << c.line.toStdString();
}

TEST(RetranscribeDump, ASnapshotTakesTheMeetingsLiveLinesAndParticipants)
{
    ArchiveFixture archive;
    Speaker anna = archive.speaker(u"Анна"_s, {Voiceprint{{1, 0}, std::nullopt}, Voiceprint{{0, 1}, std::nullopt}});
    MeetingBuilder builder(archive, u"Встреча"_s);
    builder.line(2, 3, u"привет"_s, anna, {0.5f, 0.5f}).line(0, 1, u"без голоса"_s).log(u"строка"_s);
    Meeting meeting = builder.build();
    meeting.setProcessingState(u"done"_s);
    archive.context().save();

    const Snapshot snapshot = Snapshot::of(meeting);
    EXPECT_EQ(snapshot.processingState, u"done"_s);
    EXPECT_FALSE(snapshot.hasSummary);
    ASSERT_EQ(snapshot.participants.size(), 1);
    EXPECT_EQ(snapshot.participants.first(), (Participant{u"Анна"_s, true, false, 2}));
    ASSERT_EQ(snapshot.lines.size(), 2);
    const Line &spoken = snapshot.lines[0].text == u"привет"_s ? snapshot.lines[0] : snapshot.lines[1];
    const Line &unspoken = snapshot.lines[0].text == u"привет"_s ? snapshot.lines[1] : snapshot.lines[0];
    EXPECT_EQ(spoken.speaker, u"Анна"_s);
    EXPECT_TRUE(spoken.speakerIsNamed);
    EXPECT_EQ(spoken.embedding, VoiceEmbedding::data({0.5f, 0.5f}));
    EXPECT_EQ(unspoken.speaker, u"?"_s);
    EXPECT_FALSE(unspoken.speakerIsNamed);
    EXPECT_EQ(snapshot.recognitionLog, u"строка"_s);
}
