#include "RecordsTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

// Stored text matches exactly (case-sensitive, no trimming); anything else reads as the
// record's fallback.
TEST(Enumerations, StoredTextReadsExactlyOrAsTheFallback)
{
    Meeting meeting(QUuid::createUuid(), u"Встреча"_s, Date(1));
    Bookmark bookmark(QUuid::createUuid(), 1, BookmarkKind::note, u""_s, Date(1));
    Attachment attachment(QUuid::createUuid(), u"Отчёт"_s, u"report.pdf"_s, 10, Date(1), Date(1));
    Project project(QUuid::createUuid(), u"Проект"_s);
    Speaker speaker(QUuid::createUuid(), u"Анна"_s);

    struct Case {
        QString text;
        std::optional<MeetingPhase> phase;
        BookmarkKind kind;
        Attachment::Extraction extraction;
        Project::Status status;
        std::optional<Speaker::Relation> relation;
    };
    using E = Attachment::Extraction;
    using S = Project::Status;
    using R = Speaker::Relation;
    const Case cases[] = {
        {u"done"_s, MeetingPhase::done, BookmarkKind::important, E::unsupported, S::done, std::nullopt},
        {u"Done"_s, std::nullopt, BookmarkKind::important, E::unsupported, S::active, std::nullopt},
        {u" done"_s, std::nullopt, BookmarkKind::important, E::unsupported, S::active, std::nullopt},
        {u"done "_s, std::nullopt, BookmarkKind::important, E::unsupported, S::active, std::nullopt},
        {u""_s, std::nullopt, BookmarkKind::important, E::unsupported, S::active, std::nullopt},
        {u"recording"_s, MeetingPhase::recording, BookmarkKind::important, E::unsupported, S::active, std::nullopt},
        {u"recorded"_s, MeetingPhase::recorded, BookmarkKind::important, E::unsupported, S::active, std::nullopt},
        {u"processing"_s, MeetingPhase::processing, BookmarkKind::important, E::unsupported, S::active, std::nullopt},
        {u"todo"_s, std::nullopt, BookmarkKind::todo, E::unsupported, S::active, std::nullopt},
        {u"TODO"_s, std::nullopt, BookmarkKind::important, E::unsupported, S::active, std::nullopt},
        {u"note"_s, std::nullopt, BookmarkKind::note, E::unsupported, S::active, std::nullopt},
        {u"skipped"_s, std::nullopt, BookmarkKind::important, E::skipped, S::active, std::nullopt},
        {u"Skipped"_s, std::nullopt, BookmarkKind::important, E::unsupported, S::active, std::nullopt},
        {u"failed"_s, std::nullopt, BookmarkKind::important, E::failed, S::active, std::nullopt},
        {u"ok"_s, std::nullopt, BookmarkKind::important, E::ok, S::active, std::nullopt},
        {u"paused"_s, std::nullopt, BookmarkKind::important, E::unsupported, S::paused, std::nullopt},
        {u"Paused"_s, std::nullopt, BookmarkKind::important, E::unsupported, S::active, std::nullopt},
        {u"archived"_s, std::nullopt, BookmarkKind::important, E::unsupported, S::archived, std::nullopt},
        {u"colleague"_s, std::nullopt, BookmarkKind::important, E::unsupported, S::active, R::colleague},
        {u"friend"_s, std::nullopt, BookmarkKind::important, E::unsupported, S::active, R::friend_},
        {u"Manager"_s, std::nullopt, BookmarkKind::important, E::unsupported, S::active, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        meeting.setProcessingState(c.text);
        bookmark.setKindRaw(c.text);
        attachment.setExtractionRaw(c.text);
        project.setStatusRaw(c.text);
        speaker.setRelationRaw(c.text);
        EXPECT_EQ(meeting.phase(), c.phase);
        EXPECT_EQ(bookmark.kind(), c.kind);
        EXPECT_EQ(attachment.extraction(), c.extraction);
        EXPECT_EQ(project.status(), c.status);
        EXPECT_EQ(speaker.relation(), c.relation);
        // Reading never rewrites the stored text.
        EXPECT_EQ(project.statusRaw(), c.text);
    }
}

TEST(Enumerations, CaseListsRawValuesAndLabels)
{
    EXPECT_EQ(MeetingPhases::allCases(), (QList<MeetingPhase>{MeetingPhase::recording, MeetingPhase::processing,
                                                               MeetingPhase::recorded, MeetingPhase::done}));
    for (MeetingPhase phase : MeetingPhases::allCases())
        EXPECT_EQ(MeetingPhases::fromRawValue(MeetingPhases::rawValue(phase)), phase);
    EXPECT_EQ(qHash(MeetingPhase::done), qHash(u"done"_s));

    const QList<BookmarkKind> kinds = BookmarkKinds::allCases();
    ASSERT_EQ(kinds.size(), 5);
    EXPECT_EQ(kinds.last(), BookmarkKind::note);
    EXPECT_EQ(BookmarkKinds::quickKinds(), (QList<BookmarkKind>{BookmarkKind::important, BookmarkKind::question,
                                                                 BookmarkKind::todo, BookmarkKind::decision}));
    EXPECT_FALSE(BookmarkKinds::fromRawValue(u"Note"_s).has_value());
    QStringList labels;
    QStringList symbols;
    for (BookmarkKind kind : kinds) {
        labels.append(BookmarkKinds::label(kind));
        symbols.append(BookmarkKinds::symbolName(kind));
    }
    EXPECT_EQ(labels, (QStringList{u"Важно"_s, u"Вопрос"_s, u"Задача"_s, u"Решение"_s, u"Заметка"_s}));
    EXPECT_EQ(symbols, (QStringList{u"exclamationmark.circle"_s, u"questionmark.circle"_s, u"checklist"_s,
                                    u"lightbulb"_s, u"note.text"_s}));

    QStringList statusLabels;
    for (Project::Status status : Project::allStatuses())
        statusLabels.append(Project::label(status));
    EXPECT_EQ(statusLabels, (QStringList{u"Активный"_s, u"На паузе"_s, u"Завершён"_s, u"Архив"_s}));

    QStringList relationRaw;
    QStringList relationLabels;
    for (Speaker::Relation relation : Speaker::allRelations()) {
        relationRaw.append(Speaker::rawValue(relation));
        relationLabels.append(Speaker::label(relation));
    }
    EXPECT_EQ(relationRaw, (QStringList{u"manager"_s, u"subordinate"_s, u"colleague"_s, u"client"_s, u"partner"_s,
                                        u"contractor"_s, u"vendor"_s, u"friend"_s, u"acquaintance"_s}));
    EXPECT_EQ(relationLabels, (QStringList{u"Руководитель"_s, u"Подчинённый"_s, u"Коллега"_s, u"Клиент"_s,
                                           u"Партнёр"_s, u"Подрядчик"_s, u"Поставщик"_s, u"Друг"_s, u"Знакомый"_s}));

    for (auto e : {Attachment::Extraction::ok, Attachment::Extraction::empty, Attachment::Extraction::unsupported,
                   Attachment::Extraction::failed, Attachment::Extraction::skipped})
        EXPECT_EQ(Attachment::extractionFromRawValue(Attachment::rawValue(e)), e);
}

TEST(Enumerations, TypedWritesStoreTheRawTextAndAreAnnounced)
{
    Bookmark bookmark(QUuid::createUuid(), 1, BookmarkKind::todo, u""_s, Date(1));
    int told = 0;
    Observer observer([](const Record &, int) {}, [&](const Record &, int property) {
        if (property == Bookmark::KindRaw)
            ++told;
    });
    observer.track([&] { bookmark.kind(); });
    bookmark.setKind(BookmarkKind::todo);   // the kind it already has
    EXPECT_EQ(told, 1);
    bookmark.setKind(BookmarkKind::note);
    EXPECT_EQ(bookmark.kindRaw(), u"note"_s);
    EXPECT_EQ(told, 2);

    Project project(QUuid::createUuid(), u"Проект"_s);
    EXPECT_EQ(project.statusRaw(), u""_s);
    EXPECT_EQ(project.status(), Project::Status::active);
    project.setStatus(Project::Status::active);
    EXPECT_EQ(project.statusRaw(), u"active"_s);

    Meeting meeting(QUuid::createUuid(), u"Встреча"_s, Date(1), 0, u"recording"_s);
    int phaseTold = 0;
    Observer phaseObserver([](const Record &, int) {}, [&](const Record &, int) { ++phaseTold; });
    phaseObserver.track([&] { meeting.phase(); });
    meeting.setProcessingState(MeetingPhases::rawValue(MeetingPhase::done));
    EXPECT_EQ(phaseTold, 1);
    EXPECT_EQ(meeting.phase(), MeetingPhase::done);
}
