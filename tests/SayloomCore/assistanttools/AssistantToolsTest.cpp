#include "ArchiveFixture.h"
#include "TestSupport.h"

#include "assistanttools/AssistantToolCatalogue.h"
#include "assistanttools/AssistantTools.h"
#include "foundation/Error.h"
#include "foundation/UuidText.h"
#include "search/TranscriptSearchIndex.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

constexpr double morning = 1741158000;        // 2025-03-05 10:00 in Moscow
constexpr double lateEvening = 1741207800;    // 2025-03-05 23:50 in Moscow
constexpr double lastMoment = 1741294799.5;   // 2025-03-06 23:59:59.5 in Moscow

QJsonObject parsed(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A small archive: two Annas, the owner, nested projects and a loop, a meeting across midnight,
// one in the last half second of a day, one processing without lines, one being recorded.
struct Archive {
    ArchiveFixture fixture;
    Speaker annaP = fixture.speaker(u"Анна Петрова"_s);
    Speaker annaS = fixture.speaker(u"Анна Смирнова"_s);
    Project budget = fixture.project(u"Годовой бюджет 2025"_s);
    Project marketing = fixture.project(u"Маркетинг"_s, budget);
    Project loopA = fixture.project(u"Петля А"_s);
    Project loopB = fixture.project(u"Петля Б"_s, loopA);
    // Outside the scope, and first in the archive's list: it must not shadow the scope's budget.
    Project oldBudget = fixture.project(u"Бюджет архив"_s);
    Speaker owner = fixture.speaker(u"Владелец"_s);
    Meeting planning = MeetingBuilder(fixture, u"Планёрка"_s, morning, 3600)
                           .line(65, 70, u"Переходим на кумыс"_s, annaP)
                           .line(3725, 3730, u"Бюджет утвердили, ПРО-123"_s, annaS)
                           .line(3800, 3810, u"Спасибо всем"_s, owner)
                           .project(marketing)
                           .attachment(u"повестка.md"_s)
                           .attachment(u"слайды.pptx"_s)
                           .attachment(u"скан.png"_s)
                           .scenarioResult(u"Риски"_s)
                           .summary(u"Обсудили бюджет."_s, false)
                           .bookmark(10, u"важно"_s)
                           .screenshot(20)
                           .build();
    Meeting night = MeetingBuilder(fixture, u"Ночной созвон"_s, lateEvening, 1800)
                        .line(100, 110, u"ещё до полуночи"_s, annaP)
                        .line(1200, 1210, u"после полуночи кумыс"_s, annaS)
                        .project(loopA)
                        .build();
    Meeting last = MeetingBuilder(fixture, u"Поздняя"_s, lastMoment, 60).line(1, 2, u"граница суток"_s, annaP).build();
    Meeting processing = MeetingBuilder(fixture, u"В обработке"_s, morning + 7200, 600).build();
    Meeting recording = MeetingBuilder(fixture, u"Идёт запись"_s, morning + 9000, 0).build();

    Archive()
    {
        owner.setIsLocalUser(true);
        owner.setDepartment(u"Разработка"_s);
        annaP.setDepartment(u"Разработка"_s);
        annaP.setRelationRaw(Speaker::rawValue(Speaker::Relation::colleague));
        for (Attachment attachment : planning.attachments()) {
            if (attachment.name() == u"повестка.md") {
                attachment.setExtractedText(u"Повестка: бюджет и сроки."_s);
                attachment.setTextChars(25);
            } else {
                attachment.setExtractionRaw(attachment.name() == u"слайды.pptx" ? u"unsupported"_s : u"skipped"_s);
            }
        }
        Attachment plan(QUuid::createUuid(), u"план.txt"_s, u"план.txt"_s, 10, Date(5), Date(5), std::nullopt, budget);
        Attachment hidden(QUuid::createUuid(), u"архив.txt"_s, u"архив.txt"_s, 10, Date(6), Date(6), std::nullopt, oldBudget);
        loopA.setParentProjectID(loopB.id());
        processing.setProcessingState(u"processing"_s);
        recording.setProcessingState(u"recording"_s);
        fixture.context().save();
    }

    QList<Meeting> pool() const { return {planning, night, last, processing, recording}; }
    QList<Project> projects() const { return {oldBudget, budget, marketing, loopA, loopB}; }
};

ArchivePipelineStatus snapshot(const Archive &archive)
{
    ArchivePipelineStatus::Pipeline pipeline;
    pipeline.recordingMeetingID = archive.recording.id();
    pipeline.isRecording = true;
    const QList<ArchivePipelineStatus::RecordingRow> rows{{archive.recording.id(), Date(morning + 9000), u"Толк"_s}};
    return ArchivePipelineStatus::build(pipeline, rows, Date(morning + 9000 + 125));
}

struct Call {
    QString tool;
    QString arguments;
    // The result's error text, or the values of some of its keys.
    QString error;
    QJsonObject expected;
};

QString run(AssistantTools &tools, const QString &tool, const QString &arguments)
{
    return runSync(tools.execute(tool, arguments));
}

void check(AssistantTools &tools, const Call &call)
{
    const QJsonObject result = parsed(run(tools, call.tool, call.arguments));
    SCOPED_TRACE(QString(call.tool + u' ' + call.arguments).toStdString());
    if (!call.error.isEmpty()) {
        EXPECT_EQ(result, (QJsonObject{{u"error"_s, call.error}}));
        return;
    }
    EXPECT_FALSE(result.contains(u"error"_s)) << result.value(u"error"_s).toString().toStdString();
    for (auto it = call.expected.begin(); it != call.expected.end(); ++it) {
        if (it.value().isNull())
            EXPECT_FALSE(result.contains(it.key())) << it.key().toStdString();
        else
            EXPECT_EQ(QJsonDocument(QJsonArray{result.value(it.key())}).toJson(QJsonDocument::Compact).toStdString(),
                      QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact).toStdString())
                << it.key().toStdString();
    }
}

} // namespace

TEST(AssistantToolCatalogue, EqualsTheGoldenCatalogue)
{
    QFile golden(testDataPath(u"assistanttools/catalogue.golden.json"_s));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    EXPECT_EQ(AssistantToolCatalogue::catalogue(), QJsonDocument::fromJson(golden.readAll()).array());
    EXPECT_EQ(AssistantToolCatalogue::catalogue().size(), 19);
    const QString &text = AssistantToolCatalogue::catalogueJSON();
    EXPECT_EQ(&text, &AssistantToolCatalogue::catalogueJSON());   // built once
    EXPECT_FALSE(text.contains(u'\n'));
    EXPECT_TRUE(text.contains(u"на другой компьютер"_s));
    EXPECT_FALSE(text.contains(u"Mac"_s));
}

TEST(ArchivePipelineStatus, BuildsEntriesInStepOrder)
{
    using Stage = ArchivePipelineStatus::Stage;
    const QUuid t = fixedUuid(1), a = fixedUuid(2), b = fixedUuid(3), x = fixedUuid(4), r = fixedUuid(5);
    ArchivePipelineStatus::Pipeline pipeline;
    pipeline.transcribingMeetingID = t;
    pipeline.queuedMeetingIDs = {t, a, a, b};
    pipeline.reprocessingMeetingID = b;
    pipeline.improvingMeetingID = x;
    pipeline.summarizingMeetingID = x;
    pipeline.recordingMeetingID = r;
    const auto status = ArchivePipelineStatus::build(pipeline, {}, Date(100));
    EXPECT_EQ(status.entries.value(t), (ArchivePipelineStatus::Entry{Stage::transcribing, 0, u"Подготовка…"_s, false}));
    EXPECT_EQ(status.entries.value(a), (ArchivePipelineStatus::Entry{Stage::queued, 2, std::nullopt, false}));
    EXPECT_EQ(status.entries.value(b), (ArchivePipelineStatus::Entry{Stage::queued, 4, std::nullopt, false}));
    EXPECT_EQ(status.entries.value(x), (ArchivePipelineStatus::Entry{Stage::summarizing, 0, std::nullopt, false}));
    EXPECT_FALSE(status.liveRecording);
    EXPECT_EQ(status.recordingIDs, (QSet<QUuid>{r}));

    ArchivePipelineStatus::Pipeline waiting;
    waiting.isRecording = true;
    waiting.queuedMeetingIDs = {a};
    waiting.recordingMeetingID = r;
    waiting.recordingStartedAt = Date(200);
    const auto queued = ArchivePipelineStatus::build(waiting, {{r, Date(90), u"first"_s}, {r, Date(80), u"second"_s}}, Date(209));
    EXPECT_TRUE(queued.entries.value(a).waitsForRecording);
    ASSERT_TRUE(queued.liveRecording);
    EXPECT_EQ(queued.liveRecording->app, u"first"_s);
    EXPECT_EQ(queued.liveRecording->elapsedSeconds, 119);
    waiting.isDrainingQueue = true;
    EXPECT_FALSE(ArchivePipelineStatus::build(waiting, {}, Date(100)).entries.value(a).waitsForRecording);
    EXPECT_EQ(ArchivePipelineStatus::build(waiting, {}, Date(100)).liveRecording->elapsedSeconds, 0);   // start later than now
}

TEST(AssistantTools, ArgumentReaders)
{
    LocalTimeZone zone(u"Europe/Moscow"_s);
    struct IntCase {
        QJsonValue value;
        std::optional<qint64> expected;
    };
    for (const IntCase &c : {IntCase{QJsonValue(u"12"_s), 12}, IntCase{QJsonValue(u"+7"_s), 7}, IntCase{QJsonValue(u" 12"_s), {}},
                             IntCase{QJsonValue(u"12a"_s), {}}, IntCase{QJsonValue(u""_s), {}}, IntCase{QJsonValue(2.9), 2},
                             IntCase{QJsonValue(-2.9), -2}, IntCase{QJsonValue(1e300), {}}, IntCase{QJsonValue(true), {}},
                             IntCase{QJsonValue(), {}}})
        EXPECT_EQ(AssistantTools::intArgument(c.value), c.expected) << QJsonDocument(QJsonArray{c.value}).toJson().toStdString();
    EXPECT_EQ(AssistantTools::limitArgument(QJsonValue(100000), 20, 1), 200);
    EXPECT_EQ(AssistantTools::limitArgument(QJsonValue(-5), 20, 1), 1);
    EXPECT_EQ(AssistantTools::limitArgument(QJsonValue(u"пять"_s), 20, 1), 20);

    EXPECT_FALSE(AssistantTools::hasArgument(QJsonValue(QJsonValue::Null)));
    EXPECT_FALSE(AssistantTools::hasArgument(QJsonValue(u"   "_s)));
    EXPECT_TRUE(AssistantTools::hasArgument(QJsonValue(0)));
    EXPECT_TRUE(AssistantTools::hasArgument(QJsonValue(false)));

    // A day runs from its local midnight to the next one, exclusive.
    EXPECT_EQ(AssistantTools::dayArgument(QJsonValue(u"2025-03-05"_s), false), Date(1741122000));
    EXPECT_EQ(AssistantTools::dayArgument(QJsonValue(u" 2025-03-05 "_s), true), Date(1741208400));
    EXPECT_FALSE(AssistantTools::dayArgument(QJsonValue(u"05.03.2025"_s), false));
    EXPECT_FALSE(AssistantTools::dayArgument(QJsonValue(u"2025-02-30"_s), false));

    EXPECT_EQ(AssistantTools::secondsArgument(QJsonValue(u"12:30"_s)), 750);
    EXPECT_EQ(AssistantTools::secondsArgument(QJsonValue(u"1:02:03"_s)), 3723);
    EXPECT_EQ(AssistantTools::secondsArgument(QJsonValue(u"-5"_s)), -5);
    EXPECT_FALSE(AssistantTools::secondsArgument(QJsonValue(u"1:x"_s)));
    EXPECT_EQ(AssistantTools::secondsArgument(QJsonValue(u"2:30"_s)), 150);
    EXPECT_EQ(AssistantTools::secondsArgument(QJsonValue(u"1::30"_s)), 90);
    EXPECT_FALSE(AssistantTools::secondsArgument(QJsonValue(u"-1:30"_s)));
    for (const QString &malformed : {u"24:00"_s, u"10::30"_s, u"10"_s, u"1:2:3:4"_s})
        EXPECT_FALSE(AssistantTools::clockArgument(QJsonValue(malformed), Date(morning))) << malformed.toStdString();
    EXPECT_EQ(AssistantTools::clockArgument(QJsonValue(u"10:30"_s), Date(morning)), 1800);
    EXPECT_EQ(AssistantTools::clockArgument(QJsonValue(u"00:10"_s), Date(lateEvening)), 1200);
    EXPECT_EQ(AssistantTools::clockArgument(QJsonValue(u"09:00"_s), Date(morning)), 0);
    EXPECT_FALSE(AssistantTools::clockArgument(QJsonValue(u"25:00"_s), Date(morning)));

    for (const QString &refused : {u"(a+)+"_s, u"(a*)*"_s, u"(?:x+)*"_s, u"((a+))+"_s, u"(a{2,})+"_s, u"(a+){3,}"_s, u"a+)+"_s})
        EXPECT_TRUE(AssistantTools::hasNestedQuantifier(refused)) << refused.toStdString();
    for (const QString &accepted : {u"(a+)?"_s, u"(a+){2}"_s, u"(a|b)*"_s, u"a++"_s, u"(a)+"_s, u"[(a+)]+"_s, u"\\(a+\\)+"_s,
                                    u"abc\\"_s, u"[abc"_s, u"(a|a)*b"_s, u"(.*a){20}"_s})
        EXPECT_FALSE(AssistantTools::hasNestedQuantifier(accepted)) << accepted.toStdString();

    EXPECT_EQ(AssistantTools::cutWithNote(u"один\nдва\nтри"_s, 9, u"обрезано"_s), u"один\nдва\n…\n[обрезано]"_s);
    EXPECT_EQ(AssistantTools::shortenSummary(u"Первое. Второе предложение длинное"_s, 20), u"Первое."_s.left(0) + u"Первое. Второе…"_s);
}

TEST(AssistantTools, RenderingOfDatesAndUnwritableValues)
{
    for (const auto &[zoneName, iso] : {std::pair{u"Europe/Moscow"_s, u"2025-03-05T10:00:00+03:00"_s}, std::pair{u"UTC"_s, u"2025-03-05T07:00:00Z"_s}}) {
        LocalTimeZone zone(zoneName);
        const QVariantMap value{{u"date"_s, QVariant::fromValue(AssistantTools::ToolDate{Date(morning)})}};
        const QJsonObject plain = parsed(AssistantTools::renderJSON(value, false));
        EXPECT_EQ(plain.keys(), QStringList{u"date"_s});
        EXPECT_EQ(parsed(AssistantTools::renderJSON(value, true)).value(u"dateISO"_s).toString(), iso);
    }
    const QVariantMap raw{{u"date"_s, QVariant::fromValue(Date(morning))}};
    EXPECT_EQ(AssistantTools::renderJSON(raw, false), uR"({"error":"ошибка сериализации"})"_s);
}

class AssistantToolsArchive : public ::testing::TestWithParam<const char *> {};

TEST_P(AssistantToolsArchive, ToolTable)
{
    LocalTimeZone zone(QString::fromUtf8(GetParam()));
    const bool moscow = QString::fromUtf8(GetParam()) == u"Europe/Moscow";
    Archive archive;
    TranscriptSearchIndex index;
    const QString planning = uuidText(archive.planning.id());
    const QString night = uuidText(archive.night.id());

    for (const bool withSnapshot : {false, true}) {
        AssistantTools::Config config;
        config.pool = archive.pool();
        config.allProjects = archive.projects();
        config.isoDates = withSnapshot;
        if (withSnapshot)
            config.pipelineStatus = snapshot(archive);
        AssistantTools tools(config, index);
        QList<AssistantTools::Activity> activities;
        tools.onActivity = [&activities](const AssistantTools::Activity &activity) { activities.append(activity); };

        const QList<Call> calls{
            {u"search_transcripts"_s, u"  "_s, u"пустой запрос"_s, {}},
            {u"search_transcripts"_s, uR"({"query":" \n "})"_s, u"пустой запрос"_s, {}},
            {u"Search_Transcripts"_s, u"{}"_s, u"неизвестный инструмент: Search_Transcripts"_s, {}},
            {u"search_transcripts"_s, uR"({"query":"кумыс"})"_s, {}, {{u"total"_s, 2}, {u"exactCount"_s, 2}, {u"meetingCount"_s, 2}}},
            {u"search_transcripts"_s, uR"({"query":"QMS"})"_s, {}, {{u"total"_s, 2}, {u"exactCount"_s, 0}}},
            {u"search_transcripts"_s, uR"({"query":"кумыс","limit":"1"})"_s, {}, {{u"count"_s, 1}, {u"hasMore"_s, true}}},
            {u"search_transcripts"_s, uR"({"query":"бюджет","speaker":"смирнова"})"_s, {}, {{u"total"_s, 1}}},
            {u"search_transcripts"_s, uR"({"query":"бюджет"})"_s, {}, {{u"total"_s, 2}, {u"meetingCount"_s, 1}}},
            {u"search_transcripts"_s, uR"({"query":"бюджет","project":" Бюджет "})"_s, {}, {{u"total"_s, 2}}},
            {u"search_transcripts"_s, uR"({"query":"бюджет","project":"бюджет 2026"})"_s, u"проект не найден в текущей области"_s, {}},
            {u"search_transcripts"_s, uR"({"query":"кумыс","project":"петля"})"_s, {}, {{u"total"_s, 1}}},
            {u"search_transcripts"_s, uR"({"query":"x","meeting_id":5})"_s, u"meeting_id должен быть UUID встречи"_s, {}},
            {u"search_transcripts"_s, uR"({"query":"x","meeting_id":" %1"})"_s.arg(planning), u"meeting_id должен быть UUID встречи"_s, {}},
            {u"search_transcripts"_s, uR"({"query":"x","from":"01.03.2025","to":"x"})"_s, u"from должен быть датой в формате ГГГГ-ММ-ДД"_s, {}},
            {u"search_transcripts"_s, uR"({"query":"граница","from":"2025-03-06","to":"2025-03-06"})"_s, {}, {{u"total"_s, 1}}},
            {u"search_transcripts"_s, uR"({"query":"кумыс","from":"2025-03-06","to":"2025-03-05"})"_s, {}, {{u"total"_s, 0}}},
            {u"grep_transcripts"_s, uR"({"pattern":"про-123"})"_s, {}, {{u"total"_s, 1}, {u"meetingCount"_s, 1}}},
            {u"grep_transcripts"_s, uR"({"pattern":"про-123","case_sensitive":true})"_s, {}, {{u"total"_s, 0}}},
            {u"grep_transcripts"_s, uR"({"pattern":"","regex":true})"_s, u"пустой шаблон"_s, {}},
            {u"grep_transcripts"_s, uR"({"pattern":"(a+)+","regex":true})"_s,
             u"шаблон с вложенным квантификатором (например «(a+)+») отклонён: такие выражения способны считаться часами. Перепишите без вложенности или используйте regex: false"_s, {}},
            {u"grep_transcripts"_s, uR"({"pattern":"%1","regex":true})"_s.arg(QString(201, u'a')),
             u"слишком длинный шаблон (>200 символов) — сузьте его или используйте regex: false"_s, {}},
            {u"grep_transcripts"_s, uR"({"pattern":"[a","regex":true})"_s, u"неверное регулярное выражение: [a"_s, {}},
            {u"grep_transcripts"_s, uR"({"pattern":"к.мыс","regex":true,"limit":1})"_s, {}, {{u"total"_s, 2}, {u"count"_s, 1}, {u"hasMore"_s, true}}},
            {u"grep_transcripts"_s, uR"({"pattern":"бюджет","speaker":"анна"})"_s, {}, {{u"total"_s, 1}}},
            {u"read_transcript"_s, uR"({"meeting_id":"%1","offset":-5,"limit":0})"_s.arg(planning), {},
             {{u"returned"_s, 1}, {u"total"_s, 3}, {u"hasMore"_s, true}, {u"nextOffset"_s, 1},
              {u"lines"_s, moscow ? u"[01:05 · 10:01] Анна Петрова: Переходим на кумыс"_s : u"[01:05 · 07:01] Анна Петрова: Переходим на кумыс"_s}}},
            {u"read_transcript"_s, uR"({"meeting_id":"%1","offset":"3"})"_s.arg(planning), {},
             {{u"returned"_s, 0}, {u"hasMore"_s, false}, {u"lines"_s, u""_s}, {u"nextOffset"_s, QJsonValue()}}},
            {u"read_transcript"_s, uR"({"meeting_id":"%1","offset":"ten"})"_s.arg(planning), u"offset должен быть целым числом"_s, {}},
            {u"read_transcript"_s, uR"({"meeting_id":"%1"})"_s.arg(uuidText(QUuid::createUuid())), u"нужен meeting_id встречи из текущей области"_s, {}},
            {u"get_transcript_window"_s, uR"({"meeting_id":"%1","from_clock":"00:00"})"_s.arg(night), {},
             {{u"returned"_s, moscow ? 1 : 0}, {u"to"_s, QJsonValue()}}},
            {u"get_transcript_window"_s, uR"({"meeting_id":"%1","from":"100","from_clock":"10:00"})"_s.arg(night),
             u"задай либо from, либо from_clock, не оба"_s, {}},
            {u"get_transcript_window"_s, uR"({"meeting_id":"%1","from":100,"to":100})"_s.arg(night), u"«to» должно быть больше «from»"_s, {}},
            {u"get_transcript_window"_s, uR"({"meeting_id":"%1","from":110,"to":1200})"_s.arg(night), {}, {{u"returned"_s, 0}}},
            {u"get_transcript_window"_s, uR"({"meeting_id":"%1","to_clock":"25:00"})"_s.arg(night),
             u"to_clock должен быть временем на часах ЧЧ:ММ или ЧЧ:ММ:СС"_s, {}},
            {u"list_meetings"_s, uR"({"limit":1000})"_s, {}, {{u"total"_s, 5}, {u"count"_s, 5}}},
            {u"list_meetings"_s, uR"({"participant":"анна","limit":-1})"_s, {}, {{u"total"_s, withSnapshot ? 4 : 3}, {u"count"_s, 0}}},
            {u"list_meetings"_s, uR"({"state":" DONE "})"_s, {}, {{u"total"_s, 3}}},
            {u"list_meetings"_s, uR"({"to":"2025-03-06"})"_s, {}, {{u"total"_s, 5}}},
            {u"list_meetings"_s, uR"({"to":"2025-03-05"})"_s, {}, {{u"total"_s, 4}}},
            {u"get_meeting"_s, uR"({"meeting_id":"%1"})"_s.arg(planning), u"нужен id встречи"_s, {}},
            {u"get_meeting"_s, uR"({"id":"%1"})"_s.arg(uuidText(QUuid::createUuid())), u"встреча не найдена в текущей области"_s, {}},
            {u"get_meeting"_s, uR"({"id":"%1","include_transcript":false})"_s.arg(planning), {},
             {{u"title"_s, u"Планёрка"_s}, {u"durationMin"_s, 60}, {u"transcript"_s, QJsonValue()}, {u"summary"_s, u"Обсудили бюджет."_s}}},
            {u"recognition_health"_s, u"[]"_s, u"аудит узнавания недоступен"_s, {}},
            {u"get_participation"_s, uR"({"id":"%1"})"_s.arg(planning), {},
             {{u"totalWords"_s, 8}, {u"note"_s, u"речи слишком мало (или говорил один) — доли ненадёжны, не делай из них выводов"_s}}},
            {u"get_participation"_s, u"{}"_s, u"нужен meeting_id встречи из текущей области"_s, {}},
            {u"list_attachments"_s, u"{}"_s, {}, {{u"total"_s, 4}}},
            {u"list_attachments"_s, uR"({"project":"бюджет"})"_s, {}, {{u"total"_s, 4}}},
            {u"list_attachments"_s, uR"({"project":"маркетинг","limit":0})"_s, {}, {{u"total"_s, 3}, {u"count"_s, 1}}},
            {u"list_attachments"_s, uR"({"project":"архив"})"_s, u"проект «архив» не найден"_s, {}},
            {u"list_attachments"_s, uR"({"meeting_id":"x"})"_s, u"meeting_id должен быть UUID встречи"_s, {}},
            {u"read_attachment"_s, uR"({"id":"  "})"_s, u"нужен id материала из list_attachments"_s, {}},
            {u"read_attachment"_s, uR"({"id":"0000"})"_s, u"материал с id «0000» не найден в текущей области"_s, {}},
            {u"get_bookmarks"_s, u"{}"_s, {}, {{u"total"_s, 2}, {u"hasMore"_s, false}}},
            {u"get_bookmarks"_s, uR"({"kind":" SCREENSHOT "})"_s, {}, {{u"total"_s, 1}}},
            {u"get_bookmarks"_s, uR"({"kind":"todo"})"_s, {}, {{u"total"_s, 0}}},
            {u"get_bookmarks"_s, uR"({"kind":"screenshots"})"_s,
             u"неизвестный kind: screenshots. Возможные: important, question, todo, decision, note, screenshot"_s, {}},
            {u"list_people"_s, uR"({"name":"анна"})"_s, {}, {{u"total"_s, 2}}},
            {u"list_people"_s, uR"({"limit":0})"_s, {}, {{u"total"_s, 3}, {u"count"_s, 1}}},
            {u"get_person"_s, uR"({"name":" , "})"_s, u"нужно имя человека"_s, {}},
            {u"get_person"_s, uR"({"name":"Борис"})"_s, u"человек не найден в текущей области"_s, {}},
            {u"get_person"_s, uR"({"name":"петрова"})"_s, {},
             {{u"name"_s, u"Анна Петрова"_s}, {u"meetingCount"_s, 3}, {u"relation"_s, u"Коллега"_s}, {u"orgProximity"_s, u"Моя команда"_s},
              {u"matchedNames"_s, QJsonValue()}}},
            {u"get_person"_s, uR"({"name":"анна"})"_s, {},
             {{u"meetingCount"_s, 3}, {u"matchedNames"_s, QJsonArray{u"Анна Петрова"_s, u"Анна Смирнова"_s}}}},
            {u"list_projects"_s, u"{}"_s, {}, {{u"total"_s, 4}}},
            {u"get_project"_s, uR"({"id":"abc","name":"бюджет"})"_s, u"некорректный id проекта"_s, {}},
            {u"get_project"_s, uR"({"id":"  "})"_s, u"нужно название или id проекта"_s, {}},
            {u"get_project"_s, uR"({"name":"бюджет"})"_s, {},
             {{u"name"_s, u"Годовой бюджет 2025"_s}, {u"meetingCount"_s, 1}, {u"subprojects"_s, QJsonArray{u"Маркетинг"_s}},
              {u"scopeNote"_s, u"Встречи и участники включают подпроекты."_s}}},
            {u"get_project"_s, uR"({"name":"архив"})"_s, u"проект не найден в текущей области"_s, {}},
            {u"get_scenario_results"_s, uR"({"meeting_id":5})"_s, u"нужен meeting_id"_s, {}},
            {u"get_scenario_results"_s, uR"({"meeting_id":"%1"})"_s.arg(planning), {}, {{u"total"_s, 1}}},
            {u"export_meeting_markdown"_s, uR"({"id":"%1","include_transcript":false})"_s.arg(planning), {},
             {{u"includesTranscript"_s, false}, {u"owner"_s, u"Владелец"_s},
              {u"ownerNote"_s, u"в документе владелец архива подписан «Я» — это Владелец"_s}, {u"truncated"_s, QJsonValue()}}},
            {u"export_meeting_markdown"_s, uR"({"meeting_id":"%1"})"_s.arg(night), {}, {{u"includesTranscript"_s, true}, {u"owner"_s, QJsonValue()}}},
            {u"export_meeting_markdown"_s, u"{}"_s, u"нужен meeting_id встречи из текущей области"_s, {}},
            {u"app_help"_s, uR"({"query":"   "})"_s, u"нужен текст запроса"_s, {}},
            {u"app_help"_s, uR"({"query":"qqqq"})"_s, {},
             {{u"count"_s, 0}, {u"topics"_s, QJsonArray()},
              {u"note"_s, u"В справке нет подходящего раздела. Не выдумывай шаги — честно скажи пользователю, что не уверен, как это сделать в приложении."_s}}},
            {u"archive_stats"_s, u"{}"_s, {}, {{u"meetingCount"_s, 5}, {u"totalMinutes"_s, 101}, {u"totalHours"_s, 1.7}}},
            {u"archive_stats"_s, uR"({"from":"2025-03-06","to":"2025-03-06"})"_s, {}, {{u"meetingCount"_s, 1}, {u"totalMinutes"_s, 1}}},
        };
        for (const Call &call : calls)
            check(tools, call);

        const QJsonObject hit = parsed(run(tools, u"search_transcripts"_s, uR"({"query":"кумыс","speaker":"смирнова"})"_s));
        const QJsonObject row = hit.value(u"results"_s).toArray().at(0).toObject();
        EXPECT_EQ(row.value(u"time"_s).toString(), u"20:00"_s);
        EXPECT_EQ(row.value(u"clock"_s).toString(), moscow ? u"2025-03-06 00:10"_s : u"21:10"_s);
        EXPECT_FALSE(row.contains(u"source"_s));
        EXPECT_EQ(row.contains(u"dateISO"_s), withSnapshot);
        const QJsonObject meta = parsed(run(tools, u"search_transcripts"_s, uR"({"query":"планёрка"})"_s));
        EXPECT_EQ(meta.value(u"results"_s).toArray().at(0).toObject().value(u"source"_s).toString(), u"название встречи"_s);
        const QJsonObject late = parsed(run(tools, u"read_transcript"_s, uR"({"meeting_id":"%1","offset":1})"_s.arg(planning)));
        EXPECT_TRUE(late.value(u"lines"_s).toString().startsWith(u"[1:02:05 · "_s));

        const QJsonObject exported = parsed(run(tools, u"export_meeting_markdown"_s, uR"({"meeting_id":"%1"})"_s.arg(planning)));
        EXPECT_TRUE(exported.value(u"markdown"_s).toString().contains(u"Переходим на кумыс"_s));
        EXPECT_TRUE(exported.value(u"fileName"_s).toString().endsWith(u".md"_s));
        const QJsonObject help = parsed(run(tools, u"app_help"_s, uR"({"query":"как экспортировать встречу в markdown"})"_s));
        EXPECT_GE(help.value(u"count"_s).toInt(), 1);
        EXPECT_LE(help.value(u"count"_s).toInt(), 3);

        // Materials: by an id prefix, in windows, or the reason there is no text.
        QHash<QString, QString> attachmentIDs;
        for (const QJsonValue row : parsed(run(tools, u"list_attachments"_s, u"{}"_s)).value(u"attachments"_s).toArray())
            attachmentIDs.insert(row.toObject().value(u"name"_s).toString(), row.toObject().value(u"id"_s).toString());
        const QJsonObject agenda = parsed(run(tools, u"read_attachment"_s,
                                              uR"({"id":" %1 ","offset":9,"chars":6})"_s.arg(attachmentIDs.value(u"повестка.md"_s).left(8).toLower())));
        EXPECT_EQ(agenda.value(u"text"_s).toString(), u" бюдже"_s);
        EXPECT_EQ(agenda.value(u"total"_s).toInt(), 25);
        EXPECT_EQ(agenda.value(u"nextOffset"_s).toInt(), 15);
        EXPECT_EQ(agenda.value(u"kindLabel"_s).toString(), u"Заметка"_s);
        EXPECT_EQ(parsed(run(tools, u"read_attachment"_s, uR"({"id":"%1","offset":25})"_s.arg(attachmentIDs.value(u"повестка.md"_s)))),
                  (QJsonObject{{u"error"_s, u"offset 25 за пределами текста (25 символов)"_s}}));
        const QJsonObject scan = parsed(run(tools, u"read_attachment"_s, uR"({"id":"%1"})"_s.arg(attachmentIDs.value(u"скан.png"_s))));
        EXPECT_EQ(scan.value(u"textStatus"_s).toString(), u"skipped"_s);
        EXPECT_TRUE(scan.value(u"note"_s).toString().startsWith(u"текст не извлекался"_s));
        EXPECT_EQ(scan.value(u"text"_s).toString(), u""_s);

        // Notes of the pipeline snapshot, only with one.
        const QJsonObject recorded = parsed(run(tools, u"not_a_tool"_s, uR"({"meeting_id":1,"id":"%1"})"_s.arg(uuidText(archive.recording.id()))));
        const QJsonObject pending = parsed(run(tools, u"read_transcript"_s, uR"({"meeting_id":"%1"})"_s.arg(uuidText(archive.processing.id()))));
        const QJsonObject listed = parsed(run(tools, u"search_transcripts"_s, uR"({"query":"кумыс"})"_s));
        if (withSnapshot) {
            EXPECT_TRUE(recorded.value(u"error"_s).toString().startsWith(u"запись этой встречи ещё идёт (начата "_s));
            EXPECT_TRUE(recorded.value(u"error"_s).toString().contains(u", идёт 2 мин)"_s));
            EXPECT_EQ(pending.value(u"error"_s).toString(),
                      u"расшифровка этой встречи ещё не готова. Обработка не завершена. Транскрипта пока нет — это значит «ещё не готово», а не «разговора не было»."_s);
            EXPECT_EQ(listed.value(u"notYetTranscribed"_s).toArray().size(), 1);
            EXPECT_EQ(listed.value(u"liveRecording"_s).toObject().value(u"app"_s).toString(), u"Толк"_s);
        } else {
            EXPECT_EQ(recorded.value(u"error"_s).toString(), u"неизвестный инструмент: not_a_tool"_s);
            EXPECT_EQ(pending.value(u"returned"_s).toInt(), 0);
            EXPECT_FALSE(listed.contains(u"notYetTranscribed"_s));
        }
        EXPECT_TRUE(tools.touchedMeetingIDs().contains(archive.planning.id()));
        EXPECT_EQ(tools.touchedMeetingIDs().count(archive.planning.id()), 1);
        ASSERT_FALSE(activities.isEmpty());
        EXPECT_EQ(activities.first().kind, AssistantTools::Activity::Kind::searching);
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, AssistantToolsArchive, ::testing::Values("Europe/Moscow", "UTC"));

TEST(AssistantTools, LinksAndTranscriptBudgets)
{
    LocalTimeZone zone(u"Europe/Moscow"_s);
    Archive archive;
    TranscriptSearchIndex index;
    AssistantTools::Config config;
    config.pool = archive.pool();
    config.meetingLinks = true;
    config.transcriptCharLimit = 16000;
    AssistantTools tools(config, index);
    const QString id = uuidText(archive.planning.id());
    const QJsonObject listed = parsed(runSync(tools.execute(u"list_meetings"_s, uR"({"state":"done","limit":1})"_s)));
    const QJsonObject row = listed.value(u"meetings"_s).toArray().at(0).toObject();
    EXPECT_EQ(row.value(u"link"_s).toString(), u"https://sayloom.github.io/sayloom-releases/open.html#meeting/"_s + uuidText(archive.last.id()));
    EXPECT_EQ(row.value(u"appLink"_s).toString(), u"sayloom://meeting/"_s + uuidText(archive.last.id()));

    // A transcript longer than the budget is cut at a line boundary with the note.
    for (int n = 0; n < 400; ++n)
        Utterance(QUuid::createUuid(), 4000 + n, 4001 + n, QString(60, u'щ')).setMeeting(archive.planning);
    archive.fixture.context().save();
    const QString transcript = parsed(runSync(tools.execute(u"get_meeting"_s, uR"({"id":"%1"})"_s.arg(id)))).value(u"transcript"_s).toString();
    EXPECT_TRUE(transcript.endsWith(u"найти конкретное место можно search_transcripts или grep_transcripts с meeting_id этой встречи]"_s));
    const QString kept = transcript.left(transcript.indexOf(u"\n…\n["_s));
    EXPECT_LE(kept.size(), 16000);
    EXPECT_TRUE(kept.endsWith(QString(60, u'щ')));
    // A page stops at the budget and says where to go on.
    const QJsonObject page = parsed(runSync(tools.execute(u"read_transcript"_s, uR"({"meeting_id":"%1","limit":500})"_s.arg(id))));
    EXPECT_EQ(page.value(u"total"_s).toInt(), 403);
    EXPECT_LT(page.value(u"returned"_s).toInt(), 200);
    EXPECT_EQ(page.value(u"nextOffset"_s).toInt(), page.value(u"returned"_s).toInt());
}

TEST(AssistantTools, CostlyRegularExpressionsEndWithinTheBudgetOffTheMainThread)
{
    ArchiveFixture fixture;
    QList<Meeting> pool;
    for (int n = 0; n < 3; ++n)
        pool.append(MeetingBuilder(fixture, u"Длинная %1"_s.arg(n), 1'700'000'000 + n).line(0, 1, QString(4000, u'a')).build());
    fixture.context().save();
    TranscriptSearchIndex index;
    AssistantTools::Config config;
    config.pool = pool;
    AssistantTools tools(config, index);

    for (const QString &pattern : {u"(a|a)*b"_s, u"(.*a){20}"_s}) {
        ASSERT_FALSE(AssistantTools::hasNestedQuantifier(pattern));
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start(10);
        const QJsonObject result = parsed(run(tools, u"grep_transcripts"_s, uR"({"pattern":"%1","regex":true})"_s.arg(pattern)));
        // Either the pass finished or it was cut by the budget; the main thread kept running.
        if (result.contains(u"searchTruncated"_s)) {
            EXPECT_EQ(result.value(u"hint"_s).toString().left(25), u"проход прерван по времени"_s);
            EXPECT_FALSE(result.contains(u"total"_s));
        } else {
            EXPECT_TRUE(result.contains(u"total"_s)) << QJsonDocument(result).toJson().toStdString();
        }
        EXPECT_GT(ticks, 0) << pattern.toStdString();
    }
}

TEST(AssistantTools, RecognitionHealthRendersTheAuditOrSaysWhyNot)
{
    TranscriptSearchIndex index;
    AssistantTools tools(AssistantTools::Config{}, index);
    QList<AssistantTools::Activity> activities;
    tools.onActivity = [&activities](const AssistantTools::Activity &activity) { activities.append(activity); };
    EXPECT_EQ(parsed(runSync(tools.execute(u"recognition_health"_s, u"{}"_s))), (QJsonObject{{u"error"_s, u"аудит узнавания недоступен"_s}}));
    EXPECT_TRUE(activities.isEmpty());

    std::optional<AssistantTools::RecognitionAudit> audit;
    tools.onRecognitionHealth = [&audit]() -> QCoro::Task<std::optional<AssistantTools::RecognitionAudit>> { co_return audit; };
    EXPECT_TRUE(parsed(runSync(tools.execute(u"recognition_health"_s, u"{}"_s))).value(u"error"_s).toString()
                    .startsWith(u"проверку узнавания сейчас не выполнить: архив менялся во время обхода"_s));

    audit = AssistantTools::RecognitionAudit{12, 1, 4, {{u"lookAlike"_s, u"ok"_s, u"Анна / Вера"_s, u"Похожи."_s, u"Оставить."_s, {}, {}},
                                                        {u"contaminatedSet"_s, u"critical"_s, u"Анна"_s, u"Чужой выброс."_s, u"Убрать."_s, 0, 2}}};
    const QJsonObject result = parsed(runSync(tools.execute(u"recognition_health"_s, u"not json"_s)));
    EXPECT_EQ(result.value(u"coveredMeetings"_s).toInt(), 12);
    EXPECT_EQ(result.value(u"uncheckedVoicesTooLittleSpeech"_s).toInt(), 4);
    EXPECT_EQ(result.value(u"issueCount"_s).toInt(), 2);
    const QJsonArray issues = result.value(u"issues"_s).toArray();
    EXPECT_EQ(issues.at(0).toObject().keys().size(), 5);
    EXPECT_EQ(issues.at(1).toObject().value(u"fixesFalseRecognitions"_s), QJsonValue(0));
    EXPECT_EQ(issues.at(1).toObject().value(u"wouldLoseCorrect"_s), QJsonValue(2));
    EXPECT_TRUE(result.value(u"note"_s).toString().contains(u"в них меньше 30с речи"_s));
    EXPECT_EQ(activities.size(), 2);

    // A provider that fails: the failure's sentence comes back as the tool's error, nothing is thrown.
    tools.onRecognitionHealth = []() -> QCoro::Task<std::optional<AssistantTools::RecognitionAudit>> {
        throw SimpleError(u"Хранилище недоступно."_s);
        co_return std::nullopt;
    };
    EXPECT_EQ(parsed(runSync(tools.execute(u"recognition_health"_s, u"{}"_s))), (QJsonObject{{u"error"_s, u"Хранилище недоступно."_s}}));
}
