#include "RecordsTestSupport.h"

#include "recognition/VoiceEmbedding.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

const QUuid meetingId = fixedUuid(1);
const QUuid annaId = fixedUuid(2);
const QUuid ownerId = fixedUuid(3);
const QUuid projectId = fixedUuid(4);
const QUuid parentId = fixedUuid(5);
const QUuid scenarioId = fixedUuid(6);
const QUuid conversationId = fixedUuid(7);
const QUuid otherMeetingId = fixedUuid(8);

// One meeting with everything the archive can hold, saved into `context`.
void buildArchive(ModelContext &context)
{
    Meeting meeting(meetingId, u"Планёрка"_s, Date(1700000000.5), 1800.25, u"done"_s, u"F0A1B2C3-0000-4000-8000-000000000001"_s,
                    true, u"Итоги встречи"_s, u"строка 1\nстрока 2"_s, true, u"Телефон"_s, u"key-1"_s);
    meeting.setSummaryEditedByUser(true);
    meeting.setMicTrackTruncated(true);
    meeting.setSystemTrackTruncated(true);
    meeting.setSystemTrackGapSeconds(2.5);
    meeting.setRecordingInterrupted(true);
    meeting.setRecordingRecoverable(true);
    meeting.setSourceApp(u"Толк"_s);
    meeting.setSourceAppBundleID(u"ru.kontur.talk"_s);
    meeting.setImportedOwnerResolved(true);
    meeting.setMicGateData(MicEchoGate(QList<MicEchoGate::Interval>{{0.75, 3.4}, {10, 12.5}}).encoded());
    meeting.setCalendarEventData(QByteArray("{\"event\":1}"));
    meeting.setCalendarEventTitle(u"Синк"_s);
    meeting.setCalendarLinkStateRaw(u"linked"_s);
    meeting.setCalendarCandidatesData(QByteArray());   // present and empty
    meeting.setCallRosterData(QByteArray("{\"version\":1}"));
    meeting.setCallRosterService(u"talk"_s);
    meeting.setCallRosterDiscardedSessions(3);
    context.insert(meeting);

    Speaker anna(annaId, u"Анна"_s, std::nullopt, std::nullopt, true, false, 4, Date(1600000000));
    anna.setVoiceprints({Voiceprint{{1.0f, 0.5f, -0.25f}, meetingId}, Voiceprint{{0.0f, 1.0f, 0.0f}, std::nullopt}});
    anna.setRole(u"Директор"_s);
    anna.setCompany(u"Компания"_s);
    anna.setDepartment(u"Продажи"_s);
    anna.setNote(u"  заметка  "_s);
    anna.setRelation(Speaker::Relation::colleague);
    anna.setAutoProfile(u"# Профиль"_s);
    anna.setAutoProfileGeneratedAt(Date(1700000100));
    anna.setAutoProfileSignature(u"1|1700000000"_s);
    anna.setServiceAutoName(u"Анна"_s);
    anna.setVoiceHintPersonID(ownerId);
    anna.setVoiceHintDistance(0.25f);
    Speaker owner(ownerId, u"Я"_s, std::nullopt, std::nullopt, true, true, -1, Date(1500000000));
    context.insert(anna);
    context.insert(owner);

    Utterance first(fixedUuid(10), 0.5, 2.0, u"привет"_s, u"Привет!"_s, owner, 0.125f, VoiceEmbedding::data({1, 2}));
    Utterance second(fixedUuid(11), 2.5, 4.0, u"здравствуйте"_s, std::nullopt, anna);
    Utterance third(fixedUuid(12), 5.0, 6.0, u"кто это"_s);
    for (Utterance *line : {&first, &second, &third}) {
        context.insert(*line);
        line->setMeeting(meeting);
    }
    meeting.refreshDerivedFields();

    Project parent(parentId, u"Клиенты"_s, 2, Date(1650000000));
    Project project(projectId, u"Запуск"_s, 7, Date(1660000000));
    project.setParentProjectID(parentId);
    project.setSortIndex(3);
    project.setNote(u"цель"_s);
    project.setStatus(Project::Status::paused);
    project.setAutoSummary(u"сводка"_s);
    project.setAutoSummaryGeneratedAt(Date(1700000200));
    project.setAutoSummarySignature(u"1|1700000000"_s);
    context.insert(parent);
    context.insert(project);
    project.setMeetings({meeting});

    ScenarioResult meetingResult(fixedUuid(20), scenarioId, u"Итоги"_s, u"**итоги**"_s, Date(1700000300), meeting);
    meetingResult.setEditedByUser(true);
    ScenarioResult personResult(fixedUuid(21), scenarioId, u"Профиль"_s, u"о человеке"_s, Date(1700000301),
                                std::nullopt, anna);
    ScenarioResult projectResult(fixedUuid(22), scenarioId, u"Обзор"_s, u"о проекте"_s, Date(1700000302),
                                 std::nullopt, std::nullopt, project);

    Attachment meetingFile(fixedUuid(30), u"Отчёт"_s, u"Отчёт.PDF"_s, 1234, Date(1700000400), Date(1700000500), meeting);
    meetingFile.setExtractedText(u"текст"_s);
    meetingFile.setTextSignature(u"1234-1700000400000000"_s);
    meetingFile.setExtractionRaw(Attachment::rawValue(Attachment::Extraction::ok));
    meetingFile.setTextTruncated(true);
    meetingFile.setTextChars(5);
    Attachment projectFile(fixedUuid(31), u"План"_s, u"plan.md"_s, 10, Date(1700000600), Date(1700000600),
                           std::nullopt, project);

    Bookmark bookmark(fixedUuid(40), 12.5, BookmarkKind::decision, u"решили"_s, Date(1700000012), meeting);
    Screenshot screenshot(fixedUuid(41), 20.0, u"shots/ABCDEF00-0000-4000-8000-000000000000.png"_s, Date(1700000020), meeting);

    for (const Record &record : std::initializer_list<Record>{meetingResult, personResult, projectResult, meetingFile,
                                                              projectFile, bookmark, screenshot})
        context.insert(record);

    Conversation chat(Conversation::Scope::meeting(meetingId), u"Планёрка"_s);
    chat.setId(conversationId);
    chat.setCreatedAt(Date(1700001000));
    chat.setUpdatedAt(Date(1700001001));
    context.insert(chat);
    ChatTurn question(fixedUuid(50), ChatTurn::userRole, u"О чём договорились?"_s, Date(1700001002));
    ChatTurn answer(fixedUuid(51), ChatTurn::assistantRole, u"О запуске."_s, Date(1700001003));
    answer.setSources({SourceRef{meetingId, u"Планёрка"_s, Date(1700000000.5)}});
    answer.setFollowUps({u"А сроки?"_s});
    answer.setProvenance(ChatProvenance{u"api"_s, u"gpt"_s, true, std::nullopt, std::nullopt});
    for (ChatTurn *turn : {&answer, &question}) {
        context.insert(*turn);
        turn->setConversation(chat);
    }
    chat.touch(u"О чём договорились?"_s);
    context.save();
}

} // namespace

TEST(StoreRoundTrip, EveryFieldSurvivesReopeningTheFile)
{
    ArchiveFolder folder;
    {
        auto container = ModelContainer::open(ArchiveSchema::schema(), folder.path());
        buildArchive(container->mainContext());
    }
    auto container = ModelContainer::open(ArchiveSchema::schema(), folder.path());
    ModelContext &context = container->mainContext();

    std::optional<Meeting> meeting = fetchById<Meeting>(context, meetingId);
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->title(), u"Планёрка"_s);
    EXPECT_EQ(meeting->startedAt(), Date(1700000000.5));
    EXPECT_EQ(meeting->duration(), 1800.25);
    EXPECT_EQ(meeting->phase(), MeetingPhase::done);
    EXPECT_EQ(meeting->audioFolder(), u"F0A1B2C3-0000-4000-8000-000000000001"_s);
    EXPECT_TRUE(meeting->isFavorite());
    EXPECT_EQ(meeting->summary(), u"Итоги встречи"_s);
    EXPECT_TRUE(meeting->summaryEditedByUser());
    EXPECT_EQ(meeting->recognitionLog(), u"строка 1\nстрока 2"_s);
    EXPECT_TRUE(meeting->micTrackTruncated());
    EXPECT_TRUE(meeting->systemTrackTruncated());
    EXPECT_EQ(meeting->systemTrackGapSeconds(), 2.5);
    EXPECT_TRUE(meeting->recordingInterrupted());
    EXPECT_TRUE(meeting->recordingRecoverable());
    EXPECT_EQ(meeting->sourceApp(), u"Толк"_s);
    EXPECT_EQ(meeting->sourceAppBundleID(), u"ru.kontur.talk"_s);
    EXPECT_TRUE(meeting->importedMixedTrack());
    EXPECT_EQ(meeting->importedSourceName(), u"Телефон"_s);
    EXPECT_EQ(meeting->importedSourceKey(), u"key-1"_s);
    EXPECT_TRUE(meeting->importedOwnerResolved());
    EXPECT_EQ(meeting->micGate(), MicEchoGate(QList<MicEchoGate::Interval>{{0.75, 3.4}, {10, 12.5}}));
    EXPECT_EQ(meeting->calendarEventData(), QByteArray("{\"event\":1}"));
    EXPECT_EQ(meeting->calendarEventTitle(), u"Синк"_s);
    EXPECT_EQ(meeting->calendarLinkStateRaw(), u"linked"_s);
    ASSERT_TRUE(meeting->calendarCandidatesData().has_value());
    EXPECT_TRUE(meeting->calendarCandidatesData()->isEmpty());
    EXPECT_EQ(meeting->callRosterData(), QByteArray("{\"version\":1}"));
    EXPECT_EQ(meeting->callRosterService(), u"talk"_s);
    EXPECT_EQ(meeting->callRosterDiscardedSessions(), 3);
    EXPECT_TRUE(meeting->hasImproved());
    EXPECT_EQ(meeting->utterances().size(), 3);
    EXPECT_EQ(meeting->transcriptText(), u"Я: Привет!\nАнна: здравствуйте\n?: кто это"_s);

    std::optional<Speaker> anna = fetchById<Speaker>(context, annaId);
    std::optional<Speaker> owner = fetchById<Speaker>(context, ownerId);
    ASSERT_TRUE(anna && owner);
    EXPECT_EQ(meeting->speakers(), (QList<Speaker>{*owner, *anna}));
    const QList<Speaker> participants = meeting->participantSpeakers();
    EXPECT_EQ(QSet<Speaker>(participants.begin(), participants.end()), (QSet<Speaker>{*owner, *anna}));
    EXPECT_EQ(anna->meetings(), QList<Meeting>{*meeting});
    EXPECT_EQ(anna->name(), u"Анна"_s);
    EXPECT_TRUE(anna->isNamed());
    EXPECT_FALSE(anna->isLocalUser());
    EXPECT_EQ(anna->colorIndex(), 4);
    EXPECT_EQ(anna->createdAt(), Date(1600000000));
    EXPECT_EQ(anna->voiceprints(), (QList<Voiceprint>{Voiceprint{{1.0f, 0.5f, -0.25f}, meetingId},
                                                      Voiceprint{{0.0f, 1.0f, 0.0f}, std::nullopt}}));
    EXPECT_EQ(anna->voiceEmbedding(), VoiceEmbedding::data({0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(anna->role(), u"Директор"_s);
    EXPECT_EQ(anna->company(), u"Компания"_s);
    EXPECT_EQ(anna->department(), u"Продажи"_s);
    EXPECT_EQ(anna->note(), u"  заметка  "_s);
    EXPECT_EQ(anna->relation(), Speaker::Relation::colleague);
    EXPECT_EQ(anna->autoProfile(), u"# Профиль"_s);
    EXPECT_EQ(anna->autoProfileGeneratedAt(), Date(1700000100));
    EXPECT_EQ(anna->autoProfileSignature(), u"1|1700000000"_s);
    EXPECT_FALSE(anna->isAutoProfileStale(anna->meetings()));
    EXPECT_EQ(anna->serviceAutoName(), u"Анна"_s);
    EXPECT_EQ(anna->voiceHintPersonID(), ownerId);
    EXPECT_EQ(anna->voiceHintDistance(), 0.25f);
    EXPECT_TRUE(owner->isLocalUser());
    EXPECT_EQ(owner->displayName(), u"Я"_s);

    std::optional<Utterance> first = fetchById<Utterance>(context, fixedUuid(10));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->start(), 0.5);
    EXPECT_EQ(first->end(), 2.0);
    EXPECT_EQ(first->text(), u"привет"_s);
    EXPECT_EQ(first->correctedText(), u"Привет!"_s);
    EXPECT_EQ(first->recognitionDistance(), 0.125f);
    EXPECT_EQ(first->embeddingVector(), (QList<float>{1, 2}));
    EXPECT_EQ(first->speaker(), owner);
    EXPECT_EQ(first->meeting(), meeting);
    std::optional<Utterance> third = fetchById<Utterance>(context, fixedUuid(12));
    ASSERT_TRUE(third);
    EXPECT_FALSE(third->speaker().has_value());
    EXPECT_FALSE(third->correctedText().has_value());
    EXPECT_FALSE(third->recognitionDistance().has_value());
    EXPECT_FALSE(third->embedding().has_value());

    std::optional<Project> project = fetchById<Project>(context, projectId);
    ASSERT_TRUE(project);
    EXPECT_EQ(project->name(), u"Запуск"_s);
    EXPECT_EQ(project->colorIndex(), 7);
    EXPECT_EQ(project->createdAt(), Date(1660000000));
    EXPECT_EQ(project->parentProjectID(), parentId);
    EXPECT_EQ(project->sortIndex(), 3);
    EXPECT_EQ(project->note(), u"цель"_s);
    EXPECT_EQ(project->status(), Project::Status::paused);
    EXPECT_EQ(project->autoSummary(), u"сводка"_s);
    EXPECT_EQ(project->autoSummaryGeneratedAt(), Date(1700000200));
    EXPECT_FALSE(project->isAutoSummaryStale(project->meetings()));
    EXPECT_EQ(project->meetings(), QList<Meeting>{*meeting});
    EXPECT_EQ(meeting->projects(), QList<Project>{*project});
    EXPECT_EQ(project->attachments().size(), 1);
    EXPECT_EQ(project->scenarioResults().size(), 1);

    std::optional<ScenarioResult> result = meeting->scenarioResult(scenarioId);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->id(), fixedUuid(20));
    EXPECT_EQ(result->scenarioName(), u"Итоги"_s);
    EXPECT_EQ(result->markdown(), u"**итоги**"_s);
    EXPECT_EQ(result->createdAt(), Date(1700000300));
    EXPECT_TRUE(result->editedByUser());
    EXPECT_FALSE(result->speaker().has_value());
    EXPECT_TRUE(meeting->hasManualEdits());
    EXPECT_EQ(anna->scenarioResult(scenarioId)->markdown(), u"о человеке"_s);
    EXPECT_EQ(project->scenarioResult(scenarioId)->markdown(), u"о проекте"_s);

    ASSERT_EQ(meeting->attachments().size(), 1);
    Attachment file = meeting->attachments().first();
    EXPECT_EQ(file.id(), fixedUuid(30));
    EXPECT_EQ(file.name(), u"Отчёт"_s);
    EXPECT_EQ(file.fileName(), u"Отчёт.PDF"_s);
    EXPECT_EQ(file.fileExtension(), u"pdf"_s);
    EXPECT_EQ(file.byteSize(), 1234);
    EXPECT_EQ(file.createdAt(), Date(1700000400));
    EXPECT_EQ(file.updatedAt(), Date(1700000500));
    EXPECT_EQ(file.extractedText(), u"текст"_s);
    EXPECT_EQ(file.textSignature(), u"1234-1700000400000000"_s);
    EXPECT_EQ(file.extraction(), Attachment::Extraction::ok);
    EXPECT_TRUE(file.textTruncated());
    EXPECT_EQ(file.textChars(), 5);
    EXPECT_FALSE(file.project().has_value());

    ASSERT_EQ(meeting->bookmarks().size(), 1);
    Bookmark bookmark = meeting->bookmarks().first();
    EXPECT_EQ(bookmark.offset(), 12.5);
    EXPECT_EQ(bookmark.kind(), BookmarkKind::decision);
    EXPECT_EQ(bookmark.note(), u"решили"_s);
    EXPECT_EQ(bookmark.createdAt(), Date(1700000012));
    ASSERT_EQ(meeting->screenshots().size(), 1);
    Screenshot screenshot = meeting->screenshots().first();
    EXPECT_EQ(screenshot.offset(), 20.0);
    EXPECT_EQ(screenshot.fileName(), u"shots/ABCDEF00-0000-4000-8000-000000000000.png"_s);
    EXPECT_EQ(screenshot.createdAt(), Date(1700000020));
    EXPECT_EQ(screenshot.imageURL(u"/data/Recordings"_s),
              u"/data/Recordings/F0A1B2C3-0000-4000-8000-000000000001/shots/ABCDEF00-0000-4000-8000-000000000000.png"_s);

    FetchDescriptor<Conversation> chats;
    chats.predicate = Predicate::equal(u"scopeRaw"_s, Value(Conversation::scopeKey(Conversation::Scope::meeting(meetingId))));
    QList<Conversation> found = context.fetch(chats);
    ASSERT_EQ(found.size(), 1);
    Conversation chat = found.first();
    EXPECT_EQ(chat.id(), conversationId);
    EXPECT_EQ(chat.title(), u"О чём договорились?"_s);
    EXPECT_EQ(chat.createdAt(), Date(1700001000));
    EXPECT_GT(chat.updatedAt(), Date(1700001001));
    EXPECT_EQ(chat.scope(), Conversation::Scope::meeting(meetingId));
    EXPECT_EQ(chat.scopeTitle(), u"Планёрка"_s);
    QList<ChatTurn> turns = chat.orderedTurns();
    ASSERT_EQ(turns.size(), 2);
    EXPECT_TRUE(turns[0].isUser());
    EXPECT_EQ(turns[0].text(), u"О чём договорились?"_s);
    EXPECT_EQ(turns[0].createdAt(), Date(1700001002));
    EXPECT_FALSE(turns[0].sourcesBlob().has_value());
    EXPECT_EQ(turns[1].role(), u"assistant"_s);
    EXPECT_EQ(turns[1].sources(), (QList<SourceRef>{SourceRef{meetingId, u"Планёрка"_s, Date(1700000000.5)}}));
    EXPECT_EQ(turns[1].followUps(), QStringList{u"А сроки?"_s});
    EXPECT_EQ(turns[1].provenance(), (ChatProvenance{u"api"_s, u"gpt"_s, true, std::nullopt, std::nullopt}));
    EXPECT_EQ(turns[1].conversation(), chat);
}

TEST(StoreRoundTrip, DeletingAMeetingCascadesToWhatItOwns)
{
    ArchiveFolder folder;
    {
        auto container = ModelContainer::open(ArchiveSchema::schema(), folder.path());
        ModelContext &context = container->mainContext();
        buildArchive(context);
        Meeting other(otherMeetingId, u"Другая"_s, Date(1));
        context.insert(other);
        std::optional<Project> project = fetchById<Project>(context, projectId);
        project->setMeetings(project->meetings() + QList<Meeting>{other});
        context.save();

        std::optional<Meeting> meeting = fetchById<Meeting>(context, meetingId);
        context.remove(*meeting);
        context.save();
        EXPECT_FALSE(meeting->isLive());
        EXPECT_EQ(project->meetings(), QList<Meeting>{other});
    }
    auto container = ModelContainer::open(ArchiveSchema::schema(), folder.path());
    ModelContext &context = container->mainContext();
    EXPECT_EQ(context.fetchCount(FetchDescriptor<Meeting>()), 1);
    EXPECT_EQ(context.fetchCount(FetchDescriptor<Utterance>()), 0);
    EXPECT_EQ(context.fetchCount(FetchDescriptor<Bookmark>()), 0);
    EXPECT_EQ(context.fetchCount(FetchDescriptor<Screenshot>()), 0);
    EXPECT_EQ(context.fetchCount(FetchDescriptor<Attachment>()), 1);       // the project's file
    EXPECT_EQ(context.fetchCount(FetchDescriptor<ScenarioResult>()), 2);   // the person's and the project's
    std::optional<Speaker> anna = fetchById<Speaker>(context, annaId);
    ASSERT_TRUE(anna);
    EXPECT_TRUE(anna->meetings().isEmpty());
    std::optional<Project> project = fetchById<Project>(context, projectId);
    ASSERT_TRUE(project);
    ASSERT_EQ(project->meetings().size(), 1);
    EXPECT_EQ(project->meetings().first().id(), otherMeetingId);
    // A chat is not owned by its meeting: it stays (meeting merge deletes such chats itself).
    EXPECT_EQ(context.fetchCount(FetchDescriptor<Conversation>()), 1);
}

TEST(StoreRoundTrip, DeletingASpeakerProjectOrChat)
{
    auto container = inMemoryArchive();
    ModelContext &context = container->mainContext();
    buildArchive(context);
    std::optional<Meeting> meeting = fetchById<Meeting>(context, meetingId);
    std::optional<Speaker> anna = fetchById<Speaker>(context, annaId);
    std::optional<Utterance> second = fetchById<Utterance>(context, fixedUuid(11));

    context.remove(*anna);
    context.save();
    EXPECT_TRUE(meeting->isLive());
    EXPECT_EQ(meeting->participantSpeakers().size(), 1);
    EXPECT_EQ(context.fetchCount(FetchDescriptor<ScenarioResult>()), 2);
    // The line still names the deleted speaker and reads it as no speaker.
    EXPECT_EQ(second->speakerName(), u"?"_s);

    std::optional<Project> project = fetchById<Project>(context, projectId);
    context.remove(*project);
    context.save();
    EXPECT_TRUE(meeting->projects().isEmpty());
    EXPECT_EQ(context.fetchCount(FetchDescriptor<Attachment>()), 1);   // the meeting's file
    EXPECT_EQ(context.fetchCount(FetchDescriptor<ScenarioResult>()), 1);

    std::optional<Conversation> chat = fetchById<Conversation>(context, conversationId);
    QList<ChatTurn> turns = chat->turns();
    context.remove(turns.first());
    context.save();
    EXPECT_EQ(chat->turns().size(), 1);
    context.remove(*chat);
    context.save();
    EXPECT_EQ(context.fetchCount(FetchDescriptor<ChatTurn>()), 0);
}

TEST(StoreRoundTrip, InitializersGiveTheDeclaredInitialValues)
{
    Meeting meeting(QUuid::createUuid(), u"Встреча"_s, Date(5));
    EXPECT_EQ(meeting.processingState(), u"done"_s);
    EXPECT_EQ(meeting.duration(), 0.0);
    for (bool flag : {meeting.isFavorite(), meeting.summaryEditedByUser(), meeting.micTrackTruncated(),
                      meeting.systemTrackTruncated(), meeting.recordingInterrupted(), meeting.recordingRecoverable(),
                      meeting.importedMixedTrack(), meeting.importedOwnerResolved(), meeting.hasImproved()})
        EXPECT_FALSE(flag);
    EXPECT_EQ(meeting.systemTrackGapSeconds(), 0.0);
    EXPECT_EQ(meeting.callRosterDiscardedSessions(), 0);
    for (const QString &text : {meeting.sourceApp(), meeting.sourceAppBundleID(), meeting.importedSourceName(),
                                meeting.importedSourceKey(), meeting.calendarEventTitle(), meeting.calendarLinkStateRaw(),
                                meeting.callRosterService()}) {
        EXPECT_TRUE(text.isEmpty());
    }
    EXPECT_FALSE(meeting.audioFolder() || meeting.summary() || meeting.recognitionLog() || meeting.micGateData()
                 || meeting.calendarEventData() || meeting.calendarCandidatesData() || meeting.callRosterData());
    EXPECT_TRUE(meeting.utterances().isEmpty() && meeting.scenarioResults().isEmpty() && meeting.bookmarks().isEmpty()
                && meeting.screenshots().isEmpty() && meeting.attachments().isEmpty()
                && meeting.participantSpeakers().isEmpty() && meeting.projects().isEmpty());
    EXPECT_FALSE(meeting.isLive());
    EXPECT_FALSE(meeting.micGate().has_value());

    Speaker speaker(QUuid::createUuid(), u"Собеседник 1"_s);
    EXPECT_FALSE(speaker.isNamed());
    EXPECT_FALSE(speaker.isLocalUser());
    EXPECT_EQ(speaker.colorIndex(), -1);
    EXPECT_FALSE(speaker.voiceEmbedding() || speaker.voiceprintBlob() || speaker.autoProfileGeneratedAt()
                 || speaker.voiceHintPersonID() || speaker.voiceHintDistance());
    EXPECT_TRUE(speaker.role().isEmpty() && speaker.relationRaw().isEmpty() && speaker.serviceAutoName().isEmpty());

    Utterance line(QUuid::createUuid(), 1, 2, u"текст"_s);
    EXPECT_EQ(line.displayText(), u"текст"_s);
    EXPECT_EQ(line.speakerName(), u"?"_s);
    EXPECT_FALSE(line.correctedText() || line.recognitionDistance() || line.embedding() || line.speaker() || line.meeting());

    Project project(QUuid::createUuid(), u"Проект"_s);
    EXPECT_EQ(project.colorIndex(), -1);
    EXPECT_EQ(project.sortIndex(), 0);
    EXPECT_FALSE(project.parentProjectID() || project.autoSummaryGeneratedAt());
    EXPECT_FALSE(project.hasAutoSummary());

    Attachment attachment(QUuid::createUuid(), u"Файл"_s, u"file.txt"_s, 1, Date(1), Date(1));
    EXPECT_TRUE(attachment.extractedText().isEmpty() && attachment.textSignature().isEmpty()
                && attachment.extractionRaw().isEmpty());
    EXPECT_FALSE(attachment.textTruncated());
    EXPECT_EQ(attachment.textChars(), 0);
    EXPECT_EQ(attachment.extraction(), Attachment::Extraction::unsupported);
    EXPECT_FALSE(attachment.meeting() || attachment.project());

    ScenarioResult result(QUuid::createUuid(), QUuid::createUuid(), u"Итоги"_s, u"…"_s, Date(1));
    EXPECT_FALSE(result.editedByUser());

    Conversation chat;
    EXPECT_EQ(chat.title(), u"Новый чат"_s);
    EXPECT_TRUE(chat.scopeRaw().isEmpty() && chat.scopeTitle().isEmpty() && chat.turns().isEmpty());
    EXPECT_NE(chat.id(), Conversation().id());
    ChatTurn turn(u"user"_s, u"вопрос"_s);
    EXPECT_FALSE(turn.sourcesBlob() || turn.followUpsBlob() || turn.provenanceBlob() || turn.conversation());
}

TEST(StoreRoundTrip, StoredValuesAreNeverOverwrittenByDefaults)
{
    ArchiveFolder folder;
    {
        auto container = ModelContainer::open(ArchiveSchema::schema(), folder.path());
        Meeting meeting(meetingId, u"Встреча"_s, Date(1), 1, u"done"_s, std::nullopt, true);
        meeting.setSourceApp(u"Толк"_s);
        meeting.setSummary(u""_s);
        Meeting twin(meetingId, u"Двойник"_s, Date(2));   // the store accepts a second id in use
        container->mainContext().insert(meeting);
        container->mainContext().insert(twin);
        container->mainContext().save();
    }
    auto container = ModelContainer::open(ArchiveSchema::schema(), folder.path());
    FetchDescriptor<Meeting> byId;
    byId.predicate = Predicate::equal(u"id"_s, Value(meetingId));
    byId.sortBy = {{u"startedAt"_s, true}};
    QList<Meeting> found = container->mainContext().fetch(byId);
    ASSERT_EQ(found.size(), 2);
    EXPECT_TRUE(found.first().isFavorite());
    EXPECT_EQ(found.first().sourceApp(), u"Толк"_s);
    ASSERT_TRUE(found.first().summary().has_value());   // empty and absent stay distinct
    EXPECT_TRUE(found.first().summary()->isEmpty());
    EXPECT_FALSE(found.last().summary().has_value());
    EXPECT_NE(found.first(), found.last());
}
