// The recognition check as the assistant's recognition tool reports it: the shared back-test
// bundle, the user's dismissals, the effect of removing each outlier print, and one record of
// Russian sentences per finding.

#include "assistant/AssistantViewModel.h"

#include "foundation/IcuDateText.h"
#include "health/AuditDismissalStore.h"
#include "health/BackTestWalkGuard.h"
#include "health/RecognitionHealth.h"
#include "health/RecognitionHealthBundle.h"
#include "health/RecognitionHealthCache.h"
#include "recognition/RecognitionHealthInputBuilder.h"
#include "recognition/RecognitionPolicy.h"
#include "settings/AppSettings.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <stop_token>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

using Finding = AssistantTools::RecognitionFinding;
using Impacts = QHash<QString, std::pair<qint64, qint64>>;

struct ImpactJob {
    QString findingID;
    QUuid speakerID;
    int printIndex = 0;
};

QString severityText(RecognitionHealth::Severity severity)
{
    switch (severity) {
    case RecognitionHealth::Severity::ok:
        return u"ok"_s;
    case RecognitionHealth::Severity::warning:
        return u"warning"_s;
    case RecognitionHealth::Severity::critical:
        return u"critical"_s;
    }
    return u"warning"_s;
}

QString decimal(float value)
{
    return QString::asprintf("%.2f", double(value));
}

} // namespace

QCoro::Task<std::optional<RecognitionHealthBundle>>
AssistantViewModel::loadRecognitionBundle(std::shared_ptr<ModelContainer> container, qint64 signature, qint64 generation,
                                          CancellationToken token)
{
    if (std::optional<RecognitionHealthBundle> cached = m_healthCache.cachedBundle(signature))
        co_return cached;

    BackTestWalkGuard guard(*container);
    CancellationSource walk;
    // Cancelling the answer stops the walk as well.
    std::stop_callback linked(token.stopToken(), [walk]() mutable { walk.cancel(); });
    QCoro::Task<RecognitionHealthBundle> computation = m_bundleComputation(container, walk.token());
    guard.watch(walk);

    std::optional<RecognitionHealthBundle> bundle;
    try {
        bundle = co_await std::move(computation);
    } catch (const std::exception &) {
        bundle.reset();
    }
    guard.stopObserving();
    if (token.isCancelled() || walk.isCancelled() || !bundle)
        co_return std::nullopt;
    m_healthCache.store(*bundle, signature, generation);
    co_return bundle;
}

QCoro::Task<std::optional<Impacts>> AssistantViewModel::impacts(RecognitionHealthBundle bundle, bool looseMargin,
                                                                CancellationToken token)
{
    QList<ImpactJob> jobs;
    for (const RecognitionHealth::Finding &finding : bundle.report.findings) {
        if (const auto *set = std::get_if<RecognitionHealth::Diagnosis::ContaminatedSet>(&finding.diagnosis.value))
            jobs.append(ImpactJob{finding.id, set->speakerID, set->outlierPrintIndex});
    }
    const std::optional<RecognitionJudge> judge = RecognitionPolicy::current().judge;
    const float margin = looseMargin ? 0.03f : 0.08f;
    const QList<RecognitionHealth::Query> queries = bundle.inputs.queries;
    const QList<RecognitionHealth::EnrolledSpeaker> enrolled = bundle.inputs.enrolled;
    QFuture<Impacts> running = QtConcurrent::run([jobs, queries, enrolled, judge, margin, token] {
        Impacts found;
        for (const ImpactJob &job : jobs) {
            if (token.isCancelled())
                break;
            const RecognitionHealth::PrintRemovalPreview preview = RecognitionHealth::previewPrintRemoval(
                job.printIndex, job.speakerID, queries, enrolled, judge, RecognitionHealth::standardThreshold, margin);
            found.insert(job.findingID, {preview.falseAttributionsRemoved, preview.correctLost});
        }
        return found;
    });
    Impacts found = co_await running;
    if (token.isCancelled())
        co_return std::nullopt;
    co_return found;
}

QCoro::Task<std::optional<AssistantTools::RecognitionAudit>> AssistantViewModel::recognitionAudit(ModelContext &context,
                                                                                                  CancellationToken token)
{
    const qint64 signature = RecognitionHealthInputBuilder::signature(context);
    const qint64 generation = m_healthCache.generation();
    const bool looseMargin = AppSettings::looseMatchStrictEnroll();
    const AuditDismissalStore dismissals{AppSettings::store()};
    QStringList dismissed = dismissals.dismissed().values();
    std::sort(dismissed.begin(), dismissed.end());
    const QString dismissalKey = dismissed.join(QChar(0x1F));

    if (m_recognitionAuditCache && m_recognitionAuditCache->signature == signature
        && m_recognitionAuditCache->generation == generation && m_recognitionAuditCache->dismissalKey == dismissalKey)
        co_return m_recognitionAuditCache->audit;

    // The store's container lives as long as the application's store; the walk reads it only
    // while this call awaits it.
    std::shared_ptr<ModelContainer> container(std::shared_ptr<void>(), &context.container());
    std::optional<RecognitionHealthBundle> bundle = co_await loadRecognitionBundle(container, signature, generation, token);
    if (!bundle)
        co_return std::nullopt;

    const QSet<QString> dismissedIDs(dismissed.begin(), dismissed.end());
    QList<RecognitionHealth::Finding> findings;
    for (const RecognitionHealth::Finding &finding : bundle->report.findings) {
        if (!dismissedIDs.contains(finding.id))
            findings.append(finding);
    }
    RecognitionHealthBundle kept = *bundle;
    kept.report.findings = findings;
    const std::optional<Impacts> impactByFinding = co_await impacts(kept, looseMargin, token);
    if (!impactByFinding || token.isCancelled())
        co_return std::nullopt;

    QSet<QUuid> speakerIDs;
    QSet<QUuid> meetingIDs;
    for (const RecognitionHealth::Finding &finding : findings) {
        const RecognitionHealth::Diagnosis &diagnosis = finding.diagnosis;
        if (const auto *set = std::get_if<RecognitionHealth::Diagnosis::ContaminatedSet>(&diagnosis.value)) {
            speakerIDs.insert(set->speakerID);
            if (set->outlierMeetingID)
                meetingIDs.insert(*set->outlierMeetingID);
        } else if (const auto *mis = std::get_if<RecognitionHealth::Diagnosis::MislabeledMeeting>(&diagnosis.value)) {
            speakerIDs.insert(mis->suspectSpeakerID);
            speakerIDs.insert(mis->soundsLikeID);
            meetingIDs.insert(mis->meetingID);
        } else if (const auto *look = std::get_if<RecognitionHealth::Diagnosis::LookAlike>(&diagnosis.value)) {
            speakerIDs.insert(look->aID);
            speakerIDs.insert(look->bID);
        }
    }
    QHash<QUuid, QString> names;
    QHash<QUuid, Meeting> meetings;
    try {
        for (const Speaker &speaker : liveModels(context.fetch<Speaker>())) {
            if (speakerIDs.contains(speaker.id()) && !names.contains(speaker.id()))
                names.insert(speaker.id(), speaker.name());
        }
    } catch (const std::exception &) {
        names.clear();
    }
    try {
        for (const Meeting &meeting : liveModels(context.fetch<Meeting>())) {
            if (meetingIDs.contains(meeting.id()) && !meetings.contains(meeting.id()))
                meetings.insert(meeting.id(), meeting);
        }
    } catch (const std::exception &) {
        meetings.clear();
    }
    const auto name = [&](const QUuid &id) -> QString { return names.contains(id) ? names.value(id) : u"—"_s; };
    const auto meetingLabel = [&](const std::optional<QUuid> &id) -> QString {
        const auto found = id ? meetings.constFind(*id) : meetings.constEnd();
        if (found == meetings.constEnd())
            return u"встреча неизвестна"_s;
        const Meeting &meeting = *found;
        return u"«"_s + meeting.title() + u"» от "_s
            + icuStyleText(IcuDateStyle::medium, IcuDateStyle::none, meeting.startedAt(), QTimeZone::systemTimeZone());
    };

    AssistantTools::RecognitionAudit audit;
    audit.coveredMeetings = bundle->report.coveredMeetings;
    audit.skippedMeetings = bundle->report.skippedMeetings;
    audit.thinQueries = bundle->report.thinQueries;
    for (const RecognitionHealth::Finding &finding : findings) {
        Finding record;
        record.severity = severityText(finding.severity);
        const RecognitionHealth::Diagnosis &diagnosis = finding.diagnosis;
        if (const auto *set = std::get_if<RecognitionHealth::Diagnosis::ContaminatedSet>(&diagnosis.value)) {
            const QString person = name(set->speakerID);
            record.kind = u"contaminatedSet"_s;
            record.subject = person;
            record.detail = u"В наборе голосовых отпечатков «"_s + person + u"» есть чужой выброс (со встречи "_s
                + meetingLabel(set->outlierMeetingID) + u"; разброс набора "_s + decimal(set->spread)
                + u") — он мешает узнаванию."_s;
            record.recommendation = u"Убрать этот выброс из набора отпечатков «"_s + person + u"»."_s;
            const std::pair<qint64, qint64> impact = impactByFinding->value(finding.id, {0, 0});
            record.fixesFalse = impact.first;
            record.losesCorrect = impact.second;
        } else if (const auto *mis = std::get_if<RecognitionHealth::Diagnosis::MislabeledMeeting>(&diagnosis.value)) {
            record.kind = u"mislabeledMeeting"_s;
            record.subject = name(mis->suspectSpeakerID);
            record.detail = u"Во встрече "_s + meetingLabel(mis->meetingID) + u" голос, помеченный как «"_s
                + name(mis->suspectSpeakerID) + u"», звучит как «"_s + name(mis->soundsLikeID)
                + u"» — похоже, разметка встречи неверна."_s;
            record.recommendation = u"Разобрать эту встречу и переназначить реплики нужному человеку (отпечатки не трогать)."_s;
        } else if (const auto *look = std::get_if<RecognitionHealth::Diagnosis::LookAlike>(&diagnosis.value)) {
            record.kind = u"lookAlike"_s;
            record.subject = name(look->aID);
            const QString explanation = look->separatesInBacktest
                ? u"их собственные встречи узнаются верно — можно оставить как есть"_s
                : u"модель пока не различает их по голосу — поможет только контекст или ручная правка"_s;
            record.detail = u"Голоса «"_s + name(look->aID) + u"» и «"_s + name(look->bID) + u"» близки (расстояние "_s
                + decimal(look->centroidDistance) + u"): "_s + explanation + u"."_s;
            record.recommendation = look->separatesInBacktest ? u"Ничего делать не нужно — это нормально."_s
                                                              : u"Автоматически различить нельзя; полагайся на контекст встречи."_s;
        }
        audit.findings.append(record);
    }
    m_recognitionAuditCache = RecognitionAuditCacheEntry{signature, generation, dismissalKey, audit};
    co_return audit;
}

} // namespace sayloom
