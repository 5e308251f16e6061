#include "AssistantTestSupport.h"

#include "assistant/ConversationExporter.h"
#include "assistant/ExportFileName.h"
#include "assistant/MeetingExporter.h"
#include "records/Records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

const QLocale russian(u"ru_RU"_s);

// Seconds since 2001-01-01, the stored calendar dates' origin.
double storedDate(Date date)
{
    return date.secondsSince1970() - 978'307'200.0;
}

QByteArray calendarEvent(Date start, Date end)
{
    const auto attendee = [](const QString &name, bool isYou, const std::optional<QString> &response) {
        QJsonObject object{{u"name"_s, name}, {u"kind"_s, u"required"_s}, {u"isYou"_s, isYou}};
        if (response)
            object.insert(u"response"_s, *response);
        return object;
    };
    const QJsonObject event{
        {u"eventID"_s, u"ev-1"_s},
        {u"title"_s, u"Планёрка отдела"_s},
        {u"start"_s, storedDate(start)},
        {u"end"_s, storedDate(end)},
        {u"organizer"_s, u"Анна Петрова"_s},
        {u"userIsOrganizer"_s, false},
        {u"isRecurring"_s, true},
        {u"attendees"_s, QJsonArray{attendee(u"Анна Петрова"_s, false, u"accepted"_s), attendee(u"Алексей"_s, true, std::nullopt),
                                    attendee(u" борис "_s, false, std::nullopt), attendee(u"Вера"_s, false, u"declined"_s)}},
        {u"agenda"_s, u"Повестка"_s},
        {u"agendaTruncated"_s, false},
        {u"linkedAt"_s, storedDate(start)},
        {u"linkedByUser"_s, false},
        {u"namesDismissed"_s, false},
    };
    return QJsonDocument(event).toJson(QJsonDocument::Compact);
}

// The fixture meeting of the golden export: 01:30 on 2 March in Moscow, the owner, two people,
// a bulleted summary, a long run of one speaker with an interjection and a paragraph that starts
// like a numbered list, and a linked calendar event.
Meeting fixtureMeeting(ArchiveFixture &archive)
{
    Speaker owner = archive.speaker(u"Алексей"_s);
    owner.setIsLocalUser(true);
    const Speaker anna = archive.speaker(u"Анна Петрова"_s);
    const Speaker boris = archive.speaker(u"Борис"_s);
    const Date start = wallClock("Europe/Moscow", 2026, 3, 2, 1, 30);
    const QString opening = u"Начнём с итогов прошлой недели. Мы закрыли релиз, собрали отзывы клиентов и обновили "
                            u"документацию, так что теперь можно переходить к плану на следующий спринт."_s;
    Meeting meeting = MeetingBuilder(archive, u"Планёрка: итоги/план"_s, start.secondsSince1970(), 3725)
                          .line(0, 10, opening, anna)
                          .line(10.2, 11, u"Да."_s, owner)
                          .line(14, 20, u"1. Первый пункт — сроки. Их сдвигать нельзя: клиент уже получил план внедрения, а команда "
                                      u"поддержки рассчитывает на новую версию к началу месяца, так что работаем по графику."_s,
                                anna)
                          .line(21, 25, u"Согласен, сроки держим."_s, boris)
                          .line(26, 28, u"Тогда # заголовки не нужны."_s, owner, {}, u"Тогда заголовки не нужны."_s)
                          .summary(u"  Итоги:\n• первое\n— второе\n* третье\n\nДальше абзац.\n  "_s, false)
                          .build();
    meeting.setCalendarEventData(calendarEvent(start, start.addingSeconds(3600)));
    return meeting;
}

} // namespace

TEST(MeetingExport, FixtureMeetingEqualsItsGoldenFile)
{
    LocalTimeZone zone(u"Europe/Moscow"_s);
    ArchiveFixture archive;
    const Meeting meeting = fixtureMeeting(archive);
    archive.context().save();
    expectGolden(u"meeting-export.md"_s, MeetingExporter::markdown(meeting, true, russian));
    expectGolden(u"meeting-export-without-transcript.md"_s, MeetingExporter::markdown(meeting, false, russian));
}

TEST(MeetingExport, OnlyTheOwnerSpeaksAsЯ)
{
    LocalTimeZone zone(u"Europe/Moscow"_s);
    ArchiveFixture archive;
    Speaker owner = archive.speaker(u"Алексей"_s);
    owner.setIsLocalUser(true);
    const Meeting meeting = MeetingBuilder(archive, u"Заметки"_s, 1'772'404'200, 30).line(3725, 3730, u"Запись."_s, owner).build();
    const QString text = MeetingExporter::markdown(meeting, true, russian);
    EXPECT_TRUE(text.contains(u"\n- **Участники:** Я\n"_s)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(u"## Транскрипт\n\n**[1:02:05] Я:** Запись.\n"_s)) << text.toStdString();
    EXPECT_FALSE(text.contains(u"Саммари"_s));
}

TEST(MeetingExport, SummaryNormalisation)
{
    struct Case {
        QString summary;
        QString normalised;
    };
    const Case cases[] = {
        {u"Итоги:\n• первое\n• второе"_s, u"Итоги:\n\n- первое\n- второе"_s},
        {u"— первое\nабзац"_s, u"- первое\nабзац"_s},
        {u"Итоги\n  —слово"_s, u"Итоги\n  —слово"_s},
        {u"Итоги\n\n* один\n\t–  два"_s, u"Итоги\n\n- один\n- два"_s},
        {u"Абзац\n- уже список\nещё абзац\n* снова"_s, u"Абзац\n\n- уже список\nещё абзац\n\n- снова"_s},
        {u"  \n строка с пробелом \n"_s, u"строка с пробелом"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.summary.toStdString());
        EXPECT_EQ(MeetingExporter::normalizedSummary(c.summary), c.normalised);
    }
}

TEST(MeetingExport, FileNames)
{
    LocalTimeZone zone(u"Europe/Moscow"_s);
    ArchiveFixture archive;
    struct Case {
        QString title;
        Date start;
        QString baseName;
    };
    const Case cases[] = {
        {u"Планёрка: итоги/план"_s, wallClock("Europe/Moscow", 2026, 3, 2, 1, 30), u"Планёрка- итоги-план 2026-03-01"_s},
        {u"   \n"_s, wallClock("Europe/Moscow", 2026, 3, 2, 12, 0), u"Встреча 2026-03-02"_s},
        {u"  Созвон  "_s, wallClock("Europe/Moscow", 2026, 12, 31, 23, 59), u"Созвон 2026-12-31"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const Meeting meeting = archive.meeting(c.title, c.start.secondsSince1970());
        EXPECT_EQ(MeetingExporter::baseName(meeting), c.baseName);
        EXPECT_EQ(MeetingExporter::markdownFileName(meeting), c.baseName + u".md"_s);
        EXPECT_EQ(MeetingExporter::audioFileName(meeting), c.baseName + u".m4a"_s);
    }
}

TEST(MeetingExport, LongTitlesFitTheFileNameLimit)
{
    ArchiveFixture archive;
    // 300 Cyrillic letters (600 bytes); emoji families of 25 bytes each.
    const QString cyrillic = QString(300, u'ж');
    const QString emoji = QString(40, u'a') + QString(20, u' ') + u"👩‍👩‍👧‍👦"_s.repeated(20);
    for (const QString &title : {cyrillic, emoji}) {
        const Meeting meeting = archive.meeting(title, 1'772'404'200);
        const QString name = MeetingExporter::audioFileName(meeting);
        SCOPED_TRACE(name.toStdString());
        EXPECT_LE(name.toUtf8().size(), 255);
        EXPECT_GT(name.toUtf8().size(), 255 - 30);   // shortened, not emptied
        EXPECT_TRUE(name.endsWith(u" 2026-03-01.m4a"_s));
        EXPECT_TRUE(title.startsWith(name.chopped(15))) << "cut inside a character";
        EXPECT_EQ(MeetingExporter::markdownFileName(meeting), MeetingExporter::baseName(meeting) + u".md"_s);
    }
    // A combining mark stays with its letter: the cut never leaves a bare "e" whose mark was dropped.
    const QString accented = u"é"_s.repeated(100);   // "e" + U+0301: 3 bytes a character
    const QString name = exportFileName(accented, Date(0), u".md"_s);
    EXPECT_LE(name.toUtf8().size(), 255);
    EXPECT_EQ((name.size() - 14) % 2, 0);
    // A letter carrying 60 marks is one character of 121 bytes: it goes whole or not at all.
    const QString heavy = exportFileName(QString(149, u'e') + u'e' + QString(60, QChar(0x0301)), Date(0), u".md"_s);
    EXPECT_EQ(heavy, QString(149, u'e') + u" 1970-01-01.md"_s);
}

namespace {

Conversation fixtureChat(ArchiveFixture &archive)
{
    Conversation chat(Conversation::Scope::forDay(wallClock("Europe/Moscow", 2026, 3, 2, 9, 0)), u"2 марта"_s);
    chat.setCreatedAt(wallClock("Europe/Moscow", 2026, 3, 2, 9, 15));
    chat.setUpdatedAt(wallClock("Europe/Moscow", 2026, 3, 2, 9, 20));
    archive.context().insert(chat);

    ChatTurn question(QUuid::createUuid(), ChatTurn::userRole, u"  Что решили по срокам?\n"_s,
                      wallClock("Europe/Moscow", 2026, 3, 2, 9, 15));
    question.setSources({SourceRef{fixedUuid(1), u"Не показывается"_s, std::nullopt}});
    ChatTurn answer(QUuid::createUuid(), ChatTurn::assistantRole, u"Сроки не сдвигаем.\n\n— релиз в пятницу"_s,
                    wallClock("Europe/Moscow", 2026, 3, 2, 9, 16));
    answer.setSources({SourceRef{fixedUuid(2), u"Планёрка: итоги/план"_s, wallClock("Europe/Moscow", 2026, 3, 2, 1, 30)},
                       SourceRef{fixedUuid(3), u"Созвон без даты"_s, std::nullopt}});
    answer.setProvenance(ChatProvenance{u"api"_s, QString(), false, std::nullopt, std::nullopt});
    ChatTurn followUp(QUuid::createUuid(), ChatTurn::assistantRole, u"Всё."_s, wallClock("Europe/Moscow", 2026, 3, 2, 9, 20));
    followUp.setProvenance(ChatProvenance{u"claudeCode"_s, u"sonnet"_s, true, std::nullopt, std::nullopt});
    // Stored out of order: the export follows the times.
    for (ChatTurn *turn : {&followUp, &answer, &question})
        turn->setConversation(chat);
    return chat;
}

} // namespace

TEST(ChatExport, FixtureChatEqualsItsGoldenFile)
{
    LocalTimeZone zone(u"Europe/Moscow"_s);
    ArchiveFixture archive;
    const Conversation chat = fixtureChat(archive);
    archive.context().save();
    expectGolden(u"chat-export.md"_s, ConversationExporter::markdown(chat, russian));
    EXPECT_EQ(ConversationExporter::fileName(chat), u"Чат с ассистентом 2026-03-02.md"_s);
}

TEST(ChatExport, EmptyChatOverTheWholeArchive)
{
    LocalTimeZone zone(u"Europe/Moscow"_s);
    Conversation chat(QUuid::createUuid(), u"Бюджет: Q1/Q2"_s, wallClock("Europe/Moscow", 2026, 3, 2, 1, 0),
                      wallClock("Europe/Moscow", 2026, 3, 2, 2, 30));
    const QString text = ConversationExporter::markdown(chat, russian);
    EXPECT_TRUE(text.startsWith(u"# Бюджет: Q1/Q2\n\n- **Создан:** "_s)) << text.toStdString();
    EXPECT_FALSE(text.contains(u"Контекст"_s));
    EXPECT_FALSE(text.contains(u"---"_s));
    EXPECT_TRUE(text.endsWith(u"\n"_s) && !text.endsWith(u"\n\n"_s));
    // 02:30 in Moscow is still 1 March in UTC.
    EXPECT_EQ(ConversationExporter::fileName(chat), u"Бюджет- Q1-Q2 2026-03-01.md"_s);
}

TEST(ChatExport, ScopeLabels)
{
    struct Case {
        Conversation::Scope scope;
        QString scopeTitle;
        std::optional<QString> label;
    };
    const Case cases[] = {
        {Conversation::Scope::person(fixedUuid(1)), u" Анна "_s, u"встречи с «Анна»"_s},
        {Conversation::Scope::person(fixedUuid(1)), u""_s, u"встречи с человеком"_s},
        {Conversation::Scope::meeting(fixedUuid(1)), u"Планёрка"_s, u"встреча «Планёрка»"_s},
        {Conversation::Scope::meeting(fixedUuid(1)), u"\n"_s, u"одна встреча"_s},
        {Conversation::Scope::project(fixedUuid(1)), u"Сайт"_s, u"проект «Сайт»"_s},
        {Conversation::Scope::project(fixedUuid(1)), u""_s, u"проект"_s},
        {Conversation::Scope::forDay(Date(1'772'400'000)), u"2 марта"_s, u"встречи за 2 марта"_s},
        {Conversation::Scope::forDay(Date(1'772'400'000)), u""_s, u"встречи одного дня"_s},
        {Conversation::Scope::all(), u"Всё"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        Conversation chat(c.scope, c.scopeTitle);
        EXPECT_EQ(ConversationExporter::scopeLabel(chat), c.label) << c.scopeTitle.toStdString();
    }
}

TEST(ChatExport, ProvenanceLines)
{
    EXPECT_EQ(ConversationExporter::provenanceLine(std::nullopt), std::nullopt);
    EXPECT_EQ(ConversationExporter::provenanceLine(ChatProvenance{u"api"_s, QString(), false, {}, {}}),
              u"API · по подобранным встречам"_s);
    EXPECT_EQ(ConversationExporter::provenanceLine(ChatProvenance{u"codex"_s, u"gpt-5"_s, true, {}, {}}),
              u"Codex CLI · gpt-5 · поиск по архиву"_s);
}
