// The recognition audit the assistant's recognition tool reports, over a real store, the real
// shared health cache, walk guard and dismissal store. The back-test's findings come from a
// bundle computation handed to the view model: an archive whose back-test yields each diagnosis
// would need real voice recordings of several people, which cannot be made here; the computation
// still walks the real store through the real input builder before it answers.

#include "AssistantTestSupport.h"

#include "assistant/AssistantViewModel.h"
#include "health/AuditDismissalStore.h"
#include "health/RecognitionHealthCache.h"
#include "recognition/RecognitionHealthInputBuilder.h"
#include "search/SearchIndexWarmUp.h"
#include "search/TranscriptSearchIndex.h"
#include "settings/AppSettings.h"
#include "foundation/IcuDateText.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;
using namespace sayloom::RecognitionHealth;

namespace {

Finding finding(const QString &id, Diagnosis::ContaminatedSet set, Severity severity = Severity::critical)
{
    return Finding{id, Diagnosis{set}, severity, {}, RecommendedAction{RecommendedAction::LeaveAlone{}}};
}
Finding finding(const QString &id, Diagnosis::MislabeledMeeting mis)
{
    return Finding{id, Diagnosis{mis}, Severity::warning, {}, RecommendedAction{RecommendedAction::LeaveAlone{}}};
}
Finding finding(const QString &id, Diagnosis::LookAlike look)
{
    return Finding{id, Diagnosis{look}, Severity::ok, {}, RecommendedAction{RecommendedAction::LeaveAlone{}}};
}

struct AuditHarness {
    ArchiveFixture archive;
    AppSettings::StoreOverride settings;
    TranscriptSearchIndex index;
    SearchIndexWarmUp warmUp{index, archive.sharedContainer()};
    RecognitionHealthCache healthCache{&archive.container()};
    RecognitionHealthBundle bundle;
    int computations = 0;
    // Runs on the store while the back-test would run (before its answer).
    std::function<void()> during;
    std::shared_ptr<AssistantViewModel> model = AssistantViewModel::create(
        index, warmUp, healthCache, [this](std::shared_ptr<ModelContainer> container, CancellationToken token) {
            return compute(std::move(container), token);
        });

    QCoro::Task<RecognitionHealthBundle> compute(std::shared_ptr<ModelContainer> container, CancellationToken token)
    {
        ++computations;
        if (during)
            during();
        // The real walk over the store, off the main thread.
        co_await RecognitionHealthInputBuilder::bundle(std::move(container), token);
        co_return bundle;
    }

    // The health cache and the walk guard learn of a save in queued steps (the container's did-save
    // notice, then the cache's own invalidation): this delivers both.
    static void deliverSaveNotices()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
    }

    std::optional<AssistantTools::RecognitionAudit> audit(CancellationToken token = {})
    {
        deliverSaveNotices();
        return runSync(model->recognitionAudit(archive.context(), token));
    }
    qint64 signature() { return RecognitionHealthInputBuilder::signature(archive.context()); }
};

} // namespace

// Each diagnosis in sentences, with "—" for a person and "встреча неизвестна" for a meeting the
// store does not hold, and the report's counts.
TEST(AssistantRecognitionAudit, SentencesPerDiagnosis)
{
    AuditHarness h;
    const Speaker anna = h.archive.speaker(u"Анна"_s);
    const Speaker boris = h.archive.speaker(u"Борис"_s);
    const Meeting standUp = h.archive.meeting(u"Планёрка"_s, 1'700'000'000);
    h.archive.context().save();
    const QUuid gone = QUuid::createUuid();
    h.bundle.report.coveredMeetings = 7;
    h.bundle.report.skippedMeetings = 2;
    h.bundle.report.thinQueries = 3;
    h.bundle.report.findings = {
        finding(u"inc:1"_s, Diagnosis::ContaminatedSet{anna.id(), 2, standUp.id(), 0.456f}),
        finding(u"inc:2"_s, Diagnosis::ContaminatedSet{gone, 0, gone, 0.1f}, Severity::warning),
        finding(u"mis:1"_s, Diagnosis::MislabeledMeeting{standUp.id(), anna.id(), boris.id()}),
        finding(u"look:1"_s, Diagnosis::LookAlike{anna.id(), boris.id(), 0.123f, true}),
        finding(u"look:2"_s, Diagnosis::LookAlike{boris.id(), gone, 0.2f, false}),
    };

    const std::optional<AssistantTools::RecognitionAudit> audit = h.audit();
    ASSERT_TRUE(audit);
    EXPECT_EQ(audit->coveredMeetings, 7);
    EXPECT_EQ(audit->skippedMeetings, 2);
    EXPECT_EQ(audit->thinQueries, 3);
    ASSERT_EQ(audit->findings.size(), 5);
    const QString dated = u"«Планёрка» от "_s
        + icuStyleText(IcuDateStyle::medium, IcuDateStyle::none, standUp.startedAt(), QTimeZone::systemTimeZone());

    const AssistantTools::RecognitionFinding &set = audit->findings[0];
    EXPECT_EQ(set.kind, u"contaminatedSet"_s);
    EXPECT_EQ(set.severity, u"critical"_s);
    EXPECT_EQ(set.subject, u"Анна"_s);
    EXPECT_EQ(set.detail, QString(u"В наборе голосовых отпечатков «Анна» есть чужой выброс (со встречи "_s + dated
                                      + u"; разброс набора 0.46) — он мешает узнаванию."_s));
    EXPECT_EQ(set.recommendation, u"Убрать этот выброс из набора отпечатков «Анна»."_s);
    EXPECT_EQ(set.fixesFalse, 0);
    EXPECT_EQ(set.losesCorrect, 0);

    const AssistantTools::RecognitionFinding &unknown = audit->findings[1];
    EXPECT_EQ(unknown.subject, u"—"_s);
    EXPECT_EQ(unknown.severity, u"warning"_s);
    EXPECT_TRUE(unknown.detail.contains(u"(со встречи встреча неизвестна; разброс набора 0.10)"_s));

    const AssistantTools::RecognitionFinding &mis = audit->findings[2];
    EXPECT_EQ(mis.kind, u"mislabeledMeeting"_s);
    EXPECT_EQ(mis.detail, QString(u"Во встрече "_s + dated
                                      + u" голос, помеченный как «Анна», звучит как «Борис» — похоже, разметка встречи неверна."_s));
    EXPECT_EQ(mis.recommendation, u"Разобрать эту встречу и переназначить реплики нужному человеку (отпечатки не трогать)."_s);
    EXPECT_EQ(mis.fixesFalse, std::nullopt);

    const AssistantTools::RecognitionFinding &alike = audit->findings[3];
    EXPECT_EQ(alike.severity, u"ok"_s);
    EXPECT_EQ(alike.detail, u"Голоса «Анна» и «Борис» близки (расстояние 0.12): их собственные встречи узнаются верно — "
                            u"можно оставить как есть."_s);
    EXPECT_EQ(alike.recommendation, u"Ничего делать не нужно — это нормально."_s);
    const AssistantTools::RecognitionFinding &apart = audit->findings[4];
    EXPECT_EQ(apart.detail, u"Голоса «Борис» и «—» близки (расстояние 0.20): модель пока не различает их по голосу — "
                            u"поможет только контекст или ручная правка."_s);
    EXPECT_EQ(apart.recommendation, u"Автоматически различить нельзя; полагайся на контекст встречи."_s);
}

// Dismissals: all dismissed leaves the counts; a dismissal between two questions gives a fresh
// audit without a new back-test; a repeat with nothing changed computes nothing.
TEST(AssistantRecognitionAudit, DismissalsAndRepeats)
{
    AuditHarness h;
    const Speaker anna = h.archive.speaker(u"Анна"_s);
    const Speaker boris = h.archive.speaker(u"Борис"_s);
    h.archive.context().save();
    h.bundle.report.coveredMeetings = 4;
    h.bundle.report.findings = {finding(u"look:1"_s, Diagnosis::LookAlike{anna.id(), boris.id(), 0.1f, true}),
                                finding(u"look:2"_s, Diagnosis::LookAlike{boris.id(), anna.id(), 0.1f, false})};

    ASSERT_EQ(h.audit()->findings.size(), 2);
    EXPECT_EQ(h.computations, 1);
    ASSERT_TRUE(h.healthCache.cachedBundle(h.signature()));
    ASSERT_EQ(h.audit()->findings.size(), 2);
    EXPECT_EQ(h.computations, 1);

    const AuditDismissalStore dismissals{h.settings.store()};
    dismissals.dismiss(u"look:1"_s);
    std::optional<AssistantTools::RecognitionAudit> audit = h.audit();
    ASSERT_EQ(audit->findings.size(), 1);
    EXPECT_EQ(audit->findings[0].subject, u"Борис"_s);
    EXPECT_EQ(h.computations, 1);
    EXPECT_EQ(h.model->recognitionAuditCache()->dismissalKey, u"look:1"_s);

    dismissals.dismiss(u"look:2"_s);
    audit = h.audit();
    ASSERT_TRUE(audit);
    EXPECT_TRUE(audit->findings.isEmpty());
    EXPECT_EQ(audit->coveredMeetings, 4);
    EXPECT_EQ(h.model->recognitionAuditCache()->dismissalKey, QString(u"look:1"_s + QChar(0x1F) + u"look:2"_s));
}

// Saves during the back-test: one that deletes stops it (nothing returned, nothing cached); one
// that only changes a speaker lets it finish, returned but not kept in the shared cache.
TEST(AssistantRecognitionAudit, SavesDuringTheBackTest)
{
    {
        AuditHarness h;
        h.archive.speaker(u"Анна"_s);
        Meeting doomed = h.archive.meeting(u"Удаляемая"_s, 1'700'000'000);
        h.archive.context().save();
        h.during = [&] {
            h.archive.context().remove(doomed);
            h.archive.context().save();
            AuditHarness::deliverSaveNotices();
        };
        EXPECT_FALSE(h.audit().has_value());
        EXPECT_EQ(h.healthCache.cachedBundle(h.signature()), std::nullopt);
        EXPECT_FALSE(h.model->recognitionAuditCache().has_value());
    }
    {
        AuditHarness h;
        Speaker anna = h.archive.speaker(u"Анна"_s);
        h.archive.context().save();
        h.bundle.report.coveredMeetings = 1;
        h.during = [&] {
            anna.setNote(u"заметка"_s);
            h.archive.context().save();
            AuditHarness::deliverSaveNotices();
        };
        const std::optional<AssistantTools::RecognitionAudit> audit = h.audit();
        ASSERT_TRUE(audit);
        EXPECT_EQ(audit->coveredMeetings, 1);
        EXPECT_EQ(h.healthCache.cachedBundle(h.signature()), std::nullopt);
    }
}

// A cancel during the impacts gives nothing and leaves the previous entry in place.
TEST(AssistantRecognitionAudit, CancelledImpactsKeepTheOldEntry)
{
    AuditHarness h;
    const Speaker anna = h.archive.speaker(u"Анна"_s);
    h.archive.context().save();
    h.bundle.report.findings = {finding(u"inc:1"_s, Diagnosis::ContaminatedSet{anna.id(), 0, std::nullopt, 0.3f})};
    ASSERT_TRUE(h.audit());
    const QString keyBefore = h.model->recognitionAuditCache()->dismissalKey;

    AuditDismissalStore{h.settings.store()}.dismiss(u"other"_s);
    CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_FALSE(h.audit(cancelled.token()).has_value());
    ASSERT_TRUE(h.model->recognitionAuditCache());
    EXPECT_EQ(h.model->recognitionAuditCache()->dismissalKey, keyBefore);
    EXPECT_EQ(h.computations, 1);
}
