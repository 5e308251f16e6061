#include "people/MeetingDossier.h"
#include "people/PersonProfiler.h"
#include "people/PersonScenarioDigest.h"
#include "people/ProjectProfiler.h"

#include "TestSupport.h"
#include "foundation/UnicodeText.h"
#include "records/Records.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

// 2026-12-16 22:30 UTC: already 17 December in Moscow.
constexpr double lateEvening = 1'797'460'200;
constexpr double day = 86'400;

// Meetings and lines live in a store context: the dossiers read only live lines.
class DossierArchive {
public:
    DossierArchive() : m_container(ModelContainer::inMemory(ArchiveSchema::schema())) {}
    ModelContext &context() { return m_container->mainContext(); }

    Speaker person(const QString &name)
    {
        Speaker speaker(QUuid::createUuid(), name);
        context().insert(speaker);
        return speaker;
    }
    Meeting meeting(const QString &title, double startedAt, const std::optional<QString> &summary = std::nullopt)
    {
        Meeting meeting(QUuid::createUuid(), title, Date(startedAt));
        meeting.setSummary(summary);
        context().insert(meeting);
        return meeting;
    }
    void line(Meeting &meeting, double start, const QString &text, const std::optional<Speaker> &speaker)
    {
        Utterance line(QUuid::createUuid(), start, start + 1, text, std::nullopt, speaker);
        context().insert(line);
        line.setMeeting(meeting);
    }

private:
    std::shared_ptr<ModelContainer> m_container;
};

QString letters(qsizetype count)
{
    return QString(count, u'ж');
}

// A text that makes the meeting's block exactly `length` characters long.
QString textForBlockOf(const Meeting &meeting, qsizetype length)
{
    MeetingDossier::DateFormatter dates;
    return letters(length - graphemeCount(MeetingDossier::header(meeting, dates)) - 1);
}

qsizetype blockCount(const QString &text)
{
    return text.count(u"Встреча «"_s);
}

} // namespace

// The medium date style of "ru_RU" puts a narrow no-break space before the year's "г.".
TEST(Dossier, DatesFollowTheLocalZone)
{
    Meeting meeting(QUuid::createUuid(), u"  Планёрка  "_s, Date(lateEvening));
    {
        LocalTimeZone zone(u"UTC"_s);
        MeetingDossier::DateFormatter dates;
        EXPECT_EQ(dates.text(meeting.startedAt()), u"16 дек. 2026\u202Fг."_s);
        EXPECT_EQ(MeetingDossier::header(meeting, dates), u"Встреча «Планёрка» (16 дек. 2026\u202Fг.):"_s);
    }
    {
        LocalTimeZone zone(u"Europe/Moscow"_s);
        MeetingDossier::DateFormatter dates;
        EXPECT_EQ(dates.text(meeting.startedAt()), u"17 дек. 2026\u202Fг."_s);
        meeting.setTitle(u" \n "_s);
        EXPECT_EQ(MeetingDossier::header(meeting, dates), u"Встреча (17 дек. 2026\u202Fг.):"_s);
        EXPECT_EQ(dates.text(Date(lateEvening + 200 * day)), u"5 июл. 2027\u202Fг."_s);
    }
}

TEST(Dossier, PersonEvidenceTakesOnlyTheirOwnLines)
{
    LocalTimeZone zone(u"UTC"_s);
    DossierArchive archive;
    Speaker anna = archive.person(u"Анна"_s);
    Speaker boris = archive.person(u"Борис"_s);
    Meeting silent = archive.meeting(u"Молчала"_s, lateEvening);
    archive.line(silent, 0, u"   "_s, anna);
    archive.line(silent, 1, u"Говорит Борис"_s, boris);
    archive.line(silent, 2, u"Никто"_s, std::nullopt);
    EXPECT_EQ(PersonProfiler::evidence(anna, {silent}), QString());

    Meeting spoke = archive.meeting(u"Говорила"_s, lateEvening - day);
    archive.line(spoke, 5, u"  третья  "_s, anna);
    archive.line(spoke, 1, u"первая"_s, anna);
    archive.line(spoke, 3, u"вторая"_s, anna);
    archive.line(spoke, 3, u"и ещё"_s, anna);   // the same start: relationship order
    archive.line(spoke, 2, u"чужая"_s, boris);
    EXPECT_EQ(PersonProfiler::evidence(anna, {silent, spoke}),
              u"Встреча «Говорила» (15 дек. 2026\u202Fг.):\nпервая вторая и ещё третья"_s);
}

TEST(Dossier, MeetingTextsAreCutAtTwoThousandCharacters)
{
    LocalTimeZone zone(u"UTC"_s);
    DossierArchive archive;
    Speaker anna = archive.person(u"Анна"_s);
    // "й" as a letter and a combining breve: one character for the reader, two code units.
    const QString composed = u"и\u0306"_s;
    QString exact;
    for (int i = 0; i < 2000; ++i)
        exact += composed;
    Meeting whole = archive.meeting(u"Ровно"_s, lateEvening);
    archive.line(whole, 0, exact, anna);
    const QString wholeEvidence = PersonProfiler::evidence(anna, {whole});
    EXPECT_TRUE(wholeEvidence.endsWith(exact));
    EXPECT_FALSE(wholeEvidence.endsWith(u"…"_s));

    Meeting longer = archive.meeting(u"Длиннее"_s, lateEvening);
    archive.line(longer, 0, exact + u"я"_s, anna);
    const QString cut = PersonProfiler::evidence(anna, {longer});
    EXPECT_TRUE(cut.endsWith(exact + u"…"_s));
    EXPECT_EQ(graphemeCount(cut.section(u'\n', 1)), 2001);
}

TEST(Dossier, BudgetsStopTheWalk)
{
    LocalTimeZone zone(u"UTC"_s);
    struct Case {
        const char *name;
        qsizetype blockLength;
        qsizetype personBlocks;
        qsizetype projectBlocks;
        qsizetype digestBlocks;
    };
    const QList<Case> cases = {
        {"2030 characters", 2030, 5, 5, 6},
        {"2000 characters", 2000, 6, 6, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DossierArchive archive;
        Speaker anna = archive.person(u"Анна"_s);
        QList<Meeting> meetings;
        for (int i = 0; i < 9; ++i) {
            Meeting meeting = archive.meeting(u"М"_s + QString::number(i), lateEvening - i * day);
            const QString text = textForBlockOf(meeting, c.blockLength);
            archive.line(meeting, 0, text, anna);
            meeting.setSummary(text);
            meetings.prepend(meeting);   // oldest first: the walk sorts them
        }
        // A short block further down is not taken once the walk has ended.
        Meeting shortOne = archive.meeting(u"Короткая"_s, lateEvening - 20 * day);
        archive.line(shortOne, 0, u"коротко"_s, anna);
        shortOne.setSummary(u"коротко"_s);
        meetings.append(shortOne);

        const QString person = PersonProfiler::evidence(anna, meetings);
        EXPECT_EQ(blockCount(person), c.personBlocks);
        EXPECT_FALSE(person.contains(u"Короткая"_s));
        EXPECT_TRUE(person.startsWith(u"Встреча «М0»"_s));
        EXPECT_EQ(graphemeCount(person), c.personBlocks * c.blockLength + (c.personBlocks - 1) * 2);
        EXPECT_EQ(blockCount(ProjectProfiler::evidence(meetings)), c.projectBlocks);
        EXPECT_EQ(blockCount(PersonScenarioDigest::make(anna, meetings)), c.digestBlocks);
    }
}

TEST(Dossier, FirstBlockIsTakenWhateverItsLength)
{
    LocalTimeZone zone(u"UTC"_s);
    DossierArchive archive;
    QList<Meeting> meetings;
    for (int i = 0; i < 3; ++i)
        meetings.append(archive.meeting(u"Большая"_s, lateEvening - i * day, letters(5000)));
    // Each block is cut to about 2030 characters, so the budget holds five; with a budget below one
    // block the first would still be taken.
    EXPECT_EQ(blockCount(ProjectProfiler::evidence(meetings)), 3);
    const QStringList blocks = MeetingDossier::blocks(meetings, MeetingDossier::summaryOrTranscript, 2000, 100);
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_TRUE(blocks.first().endsWith(u"…"_s));
}

TEST(Dossier, EqualStartsKeepTheGivenOrder)
{
    LocalTimeZone zone(u"UTC"_s);
    DossierArchive archive;
    Meeting first = archive.meeting(u"Первая"_s, lateEvening, u"раз"_s);
    Meeting second = archive.meeting(u"Вторая"_s, lateEvening, u"два"_s);
    Meeting older = archive.meeting(u"Старая"_s, lateEvening - day, u"три"_s);
    EXPECT_EQ(ProjectProfiler::evidence({older, second, first}),
              u"Встреча «Вторая» (16 дек. 2026\u202Fг.):\nдва\n\nВстреча «Первая» (16 дек. 2026\u202Fг.):\nраз\n\n"
              u"Встреча «Старая» (15 дек. 2026\u202Fг.):\nтри"_s);
}

TEST(Dossier, ScenarioDigest)
{
    LocalTimeZone zone(u"UTC"_s);
    DossierArchive archive;
    Speaker anna = archive.person(u"Анна"_s);
    Meeting blank = archive.meeting(u"Без итогов"_s, lateEvening, u"  "_s);
    EXPECT_EQ(PersonScenarioDigest::make(anna, {blank}), QString());
    EXPECT_FALSE(PersonProfiler::knownFacts(anna));

    anna.setRole(u" Аналитик "_s);
    anna.setCompany(u"Отдел продаж"_s);
    anna.setDepartment(u"продаж"_s);   // inside the role and company: left out
    EXPECT_EQ(PersonScenarioDigest::make(anna, {blank}), u"Профиль: Аналитик, Отдел продаж"_s);
    anna.setDepartment(u" отдел продаж "_s);   // differs in case: a part of its own
    anna.setNote(u" любит цифры "_s);
    EXPECT_EQ(PersonScenarioDigest::make(anna, {}),
              u"Профиль: Аналитик, Отдел продаж; подразделение: отдел продаж; заметка: любит цифры"_s);
    EXPECT_EQ(PersonProfiler::knownFacts(anna), u"Аналитик, Отдел продаж; заметка пользователя: любит цифры"_s);

    // A blank summary gives way to the transcript.
    archive.line(blank, 0, u"Добрый день"_s, anna);
    EXPECT_EQ(PersonScenarioDigest::make(anna, {blank}),
              u"Профиль: Аналитик, Отдел продаж; подразделение: отдел продаж; заметка: любит цифры\n\n"
              u"Последние встречи с этим человеком (свежие сверху):\n"
              u"Встреча «Без итогов» (16 дек. 2026\u202Fг.):\nАнна: Добрый день"_s);
    EXPECT_EQ(ProjectProfiler::evidence({blank}), u"Встреча «Без итогов» (16 дек. 2026\u202Fг.):\nАнна: Добрый день"_s);
}

TEST(Dossier, ProjectKnownFacts)
{
    Project project(QUuid::createUuid(), u"Проект"_s);
    EXPECT_FALSE(ProjectProfiler::knownFacts(project));
    project.setNote(u" \n "_s);
    EXPECT_FALSE(ProjectProfiler::knownFacts(project));
    project.setNote(u"  Запуск в марте \n"_s);
    EXPECT_EQ(ProjectProfiler::knownFacts(project), u"Запуск в марте"_s);
    EXPECT_EQ(ProjectProfiler::signature({Meeting(QUuid::createUuid(), u"М"_s, Date(100.9)), Meeting(QUuid::createUuid(), u"М"_s, Date(5))}),
              u"2|100"_s);
}
