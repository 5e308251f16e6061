#include "AssistantTestSupport.h"

#include "assistant/MeetingAssistant.h"
#include "foundation/UnicodeText.h"
#include "records/Records.h"
#include "settings/AppSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;
namespace MA = sayloom::MeetingAssistant;

namespace {

// n user-perceived characters of each kind: a Cyrillic letter (1 unit), "e" with a combining
// acute (2 units), an emoji family (11 units).
QString cyrillic(qsizetype n) { return QString(n, u'ж'); }
QString combining(qsizetype n) { return u"é"_s.repeated(n); }
QString emoji(qsizetype n) { return u"👩‍👩‍👧‍👦"_s.repeated(n); }

Attachment material(ArchiveFixture &archive, const Meeting &meeting, const QString &name, const QString &fileName,
                    const QString &text, double createdAt, const QString &extraction = u"ok"_s)
{
    Attachment file(QUuid::createUuid(), name, fileName, 10, Date(createdAt), Date(createdAt), meeting);
    file.setExtractedText(text);
    file.setExtractionRaw(extraction);
    Q_UNUSED(archive);
    return file;
}

} // namespace

TEST(MeetingAssistant, BareMeetingBlockIsThreeHeaderLinesAndTheTranscript)
{
    LocalTimeZone zone(u"Europe/Moscow"_s);
    ArchiveFixture archive;
    const Speaker anna = archive.speaker(u"Анна"_s);
    const Meeting meeting = MeetingBuilder(archive, u"Созвон"_s, 1'772'404'200, 3725).line(0, 5, u"Привет."_s).build();
    Meeting bare = meeting;
    bare.setParticipantSpeakers({});
    const MA::Block block = MA::meetingBlock(bare, MA::apiPerMeetingBudget, false);
    EXPECT_EQ(block.text, u"### Встреча: Созвон\nДата: "_s + MA::mediumDateText(Date(1'772'404'200))
                              + u"\nДлительность: 1 ч 2 мин\n\n?: Привет."_s);
    EXPECT_FALSE(block.transcriptCut);
    EXPECT_TRUE(MA::mediumDateText(Date(1'772'404'200)).contains(u"2 мар"_s)) << MA::mediumDateText(Date(1'772'404'200)).toStdString();
}

TEST(MeetingAssistant, TranscriptCutAtThePerMeetingBudgetInCharacters)
{
    ArchiveFixture archive;
    const Speaker anna = archive.speaker(u"Анна"_s);
    for (const auto &make : {cyrillic, combining, emoji}) {
        // "Анна: " is 6 characters; the line fills the budget of 100 exactly.
        const Meeting meeting = MeetingBuilder(archive, u"Т"_s).line(0, 5, make(94), anna).build();
        const MA::Block exact = MA::meetingBlock(meeting, 100, false);
        EXPECT_FALSE(exact.transcriptCut);
        EXPECT_TRUE(exact.text.endsWith(u"\n\nАнна: "_s + make(94)));
        const MA::Block over = MA::meetingBlock(meeting, 99, false);
        EXPECT_TRUE(over.transcriptCut);
        EXPECT_TRUE(over.text.endsWith(u"\n\nАнна: "_s + make(93) + u"\n…[остаток транскрипта обрезан по объёму]"_s));
        const MA::Block full = MA::meetingBlock(meeting, 1, true);
        EXPECT_FALSE(full.transcriptCut);
        EXPECT_TRUE(full.text.endsWith(make(94)));
    }
}

TEST(MeetingAssistant, AssemblyStopsAtTheTotalBudget)
{
    ArchiveFixture archive;
    const Meeting first = MeetingBuilder(archive, u"Первая 👩‍👩‍👧‍👦"_s).line(0, 5, combining(50)).build();
    const Meeting second = MeetingBuilder(archive, u"Вторая"_s).line(0, 5, emoji(40)).build();
    const Meeting third = MeetingBuilder(archive, u"Третья"_s).line(0, 5, u"x"_s).build();
    const qsizetype a = graphemeCount(MA::meetingBlock(first, 1000, false).text);
    const qsizetype b = graphemeCount(MA::meetingBlock(second, 1000, false).text);

    const MA::AssembledContext fits = MA::assemble({first, second}, 1000, a + 7 + b);
    EXPECT_EQ(fits.includedCount, 2);
    EXPECT_EQ(fits.droppedCount, 0);
    EXPECT_EQ(graphemeCount(fits.text), a + 7 + b);
    EXPECT_TRUE(fits.text.contains(MA::blockSeparator));

    const MA::AssembledContext oneOver = MA::assemble({first, second, third}, 1000, a + 7 + b - 1);
    EXPECT_EQ(oneOver.includedCount, 1);
    EXPECT_EQ(oneOver.droppedCount, 2);
    EXPECT_EQ(oneOver.text, MA::meetingBlock(first, 1000, false).text);

    const MA::AssembledContext firstAlways = MA::assemble({first, second}, 1000, 1);
    EXPECT_EQ(firstAlways.includedCount, 1);
    EXPECT_EQ(firstAlways.droppedCount, 1);

    const MA::AssembledContext cut = MA::assemble({first, second}, 10, 100000);
    EXPECT_TRUE(cut.truncatedMeeting);
    EXPECT_EQ(MA::assemble({}, 10, 10), MA::AssembledContext{});
    EXPECT_EQ(MA::fullContext({first, second}), MA::meetingBlock(first, 0, true).text + MA::blockSeparator
                                                       + MA::meetingBlock(second, 0, true).text);
}

TEST(MeetingAssistant, IndexTakesTheNewestWhileTheEstimateFits)
{
    LocalTimeZone zone(u"Europe/Moscow"_s);
    ArchiveFixture archive;
    const Speaker anna = archive.speaker(u"Анна"_s);
    const Speaker nameless = archive.speaker(QString());
    MeetingBuilder(archive, u"Старая"_s, 1'700'000'000, 89).line(0, 1, u"a"_s, anna).build();
    const Meeting newest = MeetingBuilder(archive, u"Новая"_s, 1'700'100'000, 90)
                               .line(0, 1, u"b"_s, anna)
                               .line(2, 3, u"c"_s, nameless)
                               .summary(u"  Итог 👍\n"_s, false)
                               .build();
    const QList<Meeting> meetings = archive.context().fetch(FetchDescriptor<Meeting>{});

    const MA::IndexResult one = MA::indexEntries(meetings, 1);
    ASSERT_EQ(one.entries.size(), 1);
    EXPECT_TRUE(one.truncated);
    const MA::IndexEntry &entry = one.entries.first();
    EXPECT_EQ(entry.title, u"Новая"_s);
    EXPECT_EQ(entry.durationMin, 2);   // 1.5 minutes round away from zero
    EXPECT_EQ(entry.participants, QStringList{u"Анна"_s});
    EXPECT_EQ(entry.summary, u"Итог 👍"_s);

    // The newest entry costs title 5 + date + name 4 + summary 6 + 80.
    const qsizetype firstCost = 5 + graphemeCount(entry.date) + 4 + 6 + 80;
    const qsizetype secondCost = 6 + graphemeCount(MA::mediumDateText(Date(1'700'000'000))) + 4 + 80;
    EXPECT_EQ(MA::indexEntries(meetings, firstCost + secondCost).entries.size(), 2);
    EXPECT_FALSE(MA::indexEntries(meetings, firstCost + secondCost).truncated);
    EXPECT_EQ(MA::indexEntries(meetings, firstCost + secondCost - 1).entries.size(), 1);

    const MA::IndexResult both = MA::indexEntries(meetings, MA::apiIndexBudget);
    EXPECT_EQ(both.entries.last().durationMin, 1);
    EXPECT_EQ(both.entries.last().summary, std::nullopt);
    const QString json = MA::indexJSON(both.entries);
    EXPECT_TRUE(json.startsWith(u"[{\"id\":\""_s + newest.id().toString(QUuid::WithoutBraces).toUpper()));
    EXPECT_EQ(json.count(u"\"summary\""_s), 1);
    // Each object reads back, the one without a summary too.
    const QJsonArray array = QJsonDocument::fromJson(json.toUtf8()).array();
    ASSERT_EQ(array.size(), 2);
    for (qsizetype i = 0; i < 2; ++i)
        EXPECT_EQ(MA::IndexEntry::fromJson(QJsonDocument(array[i].toObject()).toJson()), both.entries[i]);
    EXPECT_EQ(MA::IndexEntry::fromJson(R"({"id":"x","title":"t","date":"d","participants":[]})"), std::nullopt);
    EXPECT_EQ(MA::indexJSON({}), u"[]"_s);
}

TEST(MeetingAssistant, BookmarksSection)
{
    ArchiveFixture archive;
    Meeting meeting = MeetingBuilder(archive, u"Т"_s).build();
    Bookmark todo(QUuid::createUuid(), 3725, BookmarkKind::todo, u"  позвонить \n"_s, Date(1), meeting);
    Bookmark odd(QUuid::createUuid(), std::nan(""), BookmarkKind::note, u""_s, Date(1), meeting);
    odd.setKindRaw(u"unknown"_s);
    Bookmark decision(QUuid::createUuid(), 65, BookmarkKind::decision, u"ок"_s, Date(1), meeting);
    EXPECT_EQ(MA::bookmarksSection({}), QString());
    EXPECT_EQ(MA::bookmarksSection(meeting.bookmarks()),
              u"Отметки, поставленные вручную во время звонка:\n— 00:00 Важно\n— 01:05 Решение: ок\n"_s
              u"— 1:02:05 Задача: позвонить\n"_s);
}

TEST(MeetingAssistant, MaterialsShareOneBudget)
{
    ArchiveFixture archive;
    const Meeting meeting = MeetingBuilder(archive, u"Т"_s).build();
    material(archive, meeting, u"Большой"_s, u"plan.PDF"_s, combining(9000), 1);
    material(archive, meeting, u"Пустой"_s, u"note.md"_s, QString(), 2, u"empty"_s);
    material(archive, meeting, u"Второй"_s, u"deck.pptx"_s, emoji(9000), 3, u"skipped"_s);
    material(archive, meeting, u"Третий"_s, u"photo.heic"_s, u"подпись"_s, 4, u"failed"_s);
    const QString section = MA::materialsSection(meeting.attachments(), std::nullopt, 16000);
    const QString expectedHead =
        u"\nМатериалы встречи (4):\n— «Большой» (PDF, plan.PDF)\n— «Пустой» (Заметка, note.md)\n"_s
        u"— «Второй» (Презентация, deck.pptx, текст не извлекался — разбор документов выключен)\n"_s
        u"— «Третий» (Изображение, photo.heic, файл сейчас недоступен)\n"_s;
    const QString cutNote = u"…[материал показан не полностью — целиком его отдаёт read_attachment]\n"_s;
    EXPECT_EQ(section, expectedHead + u"\n--- Материал «Большой» ---\n"_s + combining(8000) + u'\n' + cutNote
                           + u"\n--- Материал «Второй» ---\n"_s + emoji(8000) + u'\n' + cutNote
                           + u"\n[остальные материалы не поместились по объёму — их текст отдаёт инструмент read_attachment]\n"_s);

    // A stored cut is reported although the text fits; an empty list gives nothing.
    const Meeting other = MeetingBuilder(archive, u"Д"_s).build();
    Attachment stored = material(archive, other, u"Файл"_s, u"data"_s, u"текст"_s, 1);
    stored.setTextTruncated(true);
    EXPECT_EQ(MA::materialsSection(other.attachments(), u"проекта «Сайт»"_s, 10),
              u"\nМатериалы проекта «Сайт» (1):\n— «Файл» (Файл, data)\n\n--- Материал «Файл» ---\nтекст\n"_s + cutNote);
    EXPECT_EQ(MA::materialsSection({}, std::nullopt, 100), QString());
}

TEST(MeetingAssistant, MaterialsBudgets)
{
    EXPECT_EQ(MA::materialsBudget(MA::apiPerMeetingBudget, false), 12000);
    EXPECT_EQ(MA::materialsBudget(MA::cliPerMeetingBudget, false), 16000);
    EXPECT_EQ(MA::materialsBudget(3999, false), 2000);
    EXPECT_EQ(MA::materialsBudget(4000, false), 2000);
    EXPECT_EQ(MA::materialsBudget(10, true), 16000);
}

TEST(MeetingAssistant, ProjectMaterials)
{
    ArchiveFixture archive;
    Project empty = archive.project(u"Пустой"_s);
    Project site = archive.project(u"Сайт"_s);
    Project crm = archive.project(u"CRM"_s);
    Attachment brief(QUuid::createUuid(), u"Бриф"_s, u"brief.txt"_s, 10, Date(1), Date(1), std::nullopt, site);
    brief.setExtractedText(cyrillic(30));
    Attachment spec(QUuid::createUuid(), u"ТЗ"_s, u"spec.docx"_s, 10, Date(1), Date(1), std::nullopt, crm);
    spec.setExtractedText(u"текст"_s);

    EXPECT_EQ(MA::projectMaterialsSection({}, 100), std::nullopt);
    EXPECT_EQ(MA::projectMaterialsSection({empty}, 100), std::nullopt);
    const std::optional<QString> both = MA::projectMaterialsSection({empty, site, crm}, 1000);
    ASSERT_TRUE(both);
    EXPECT_TRUE(both->startsWith(u"### Материалы проекта: Сайт\nМатериалы проекта «Сайт» (1):\n"_s)) << both->toStdString();
    EXPECT_TRUE(both->contains(MA::blockSeparator + u"### Материалы проекта: CRM\n"_s));
    // The first section uses up the budget: the next project is not walked.
    const std::optional<QString> first = MA::projectMaterialsSection({site, crm}, 30);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->contains(u"CRM"_s));
}

TEST(MeetingAssistant, CalendarBlockFollowsTheSettings)
{
    LocalTimeZone zone(u"Europe/Moscow"_s);
    ArchiveFixture archive;
    Meeting meeting = MeetingBuilder(archive, u"Т"_s, 1'772'404'200).build();
    meeting.setCalendarEventData(
        QByteArray(R"({"eventID":"e","title":"Планёрка","start":794097000,"end":794100600,"userIsOrganizer":true,)"
                   R"("isRecurring":false,"attendees":[],"agenda":")") + QString(900, u'п').toUtf8()
        + R"(","agendaTruncated":false,"linkedAt":0,"linkedByUser":false,"namesDismissed":false})");
    AppSettings::setCalwickWidgetEnabled(false);
    EXPECT_FALSE(MA::meetingBlock(meeting, 100, false).text.contains(u"календаре"_s));
    AppSettings::setCalwickWidgetEnabled(true);
    AppSettings::setCalendarAgendaToLLM(true);
    const QString budgeted = MA::meetingBlock(meeting, 100, false).text;
    const QString full = MA::meetingBlock(meeting, 100, true).text;
    AppSettings::setCalwickWidgetEnabled(false);
    AppSettings::setCalendarAgendaToLLM(false);
    EXPECT_TRUE(budgeted.contains(u"Встреча в календаре: «Планёрка», 01:30–02:30, организатор — сам пользователь\n"_s))
        << budgeted.toStdString();
    EXPECT_TRUE(budgeted.contains(QString(800, u'п') + u"\n…[повестка обрезана]\n"_s));
    EXPECT_TRUE(full.contains(QString(900, u'п') + u"\n\n"_s));
}

TEST(MeetingAssistant, DatesAndOwner)
{
    EXPECT_EQ(MA::longDateText(wallClock("Europe/Moscow", 2026, 3, 2, 1, 30), QTimeZone("Europe/Moscow")),
              u"понедельник, 2 марта 2026 г., 01:30"_s);
    EXPECT_EQ(MA::ownerLine(std::nullopt), std::nullopt);
    EXPECT_EQ(MA::ownerLine(u"  я \n"_s), std::nullopt);
    EXPECT_EQ(MA::ownerLine(u"Я"_s), std::nullopt);
    EXPECT_EQ(MA::ownerLine(u" \n"_s), std::nullopt);
    EXPECT_EQ(MA::ownerLine(u" Анна "_s),
              u"Владелец архива и тот, кто задаёт вопросы, — «Анна»; в транскриптах его реплики подписаны этим именем. "
              u"Когда пользователь говорит «я», «мне», «мои», «у меня» — речь о нём, «Анна»."_s);
}
