// The store controller's repairs of inconsistent records, run by maintenance commands.

#include "storage/PersistenceController.h"

#include "records/Meeting.h"
#include "records/Speaker.h"
#include "storage/StoreLog.h"
#include "store/ModelContext.h"

#include <algorithm>

namespace sayloom {

void PersistenceController::saveRepair(const QString &failureLogPrefix)
{
    ModelContext &context = m_container->mainContext();
    try {
        context.save();
    } catch (const std::exception &error) {
        const QString detail = dynamic_cast<const Error *>(&error) ? static_cast<const Error &>(error).message()
                                                                    : QString::fromUtf8(error.what());
        StoreLog::write(u"repair", failureLogPrefix + detail);
        // Nothing of a failed repair stays pending, to be written half-done by a later save.
        context.rollback();
        throw StoreRepairError(QStringLiteral("Исправление не сохранено, изменения отменены: ") + detail);
    }
}

PersistenceController::NamedFlagRepairReport PersistenceController::repairNamedFlags(bool dryRun)
{
    ModelContext &context = m_container->mainContext();
    QList<Speaker> speakers;
    try {
        speakers = context.fetch(FetchDescriptor<Speaker>{});
    } catch (const std::exception &) {
        speakers.clear();
    }
    NamedFlagRepairReport report;
    report.speakersScanned = speakers.size();
    QList<Speaker> candidates;
    for (const Speaker &speaker : speakers) {
        if (!speaker.isNamed() && !speaker.isLocalUser() && Speaker::isPersonName(speaker.name())) {
            candidates.append(speaker);
            report.namesRestored.append(speaker.name());
        }
    }
    std::sort(report.namesRestored.begin(), report.namesRestored.end());
    if (dryRun || candidates.isEmpty())
        return report;

    snapshotNow();
    for (Speaker &speaker : candidates)
        speaker.setIsNamed(true);
    saveRepair(QStringLiteral("не удалось сохранить восстановление флагов имён: "));
    StoreLog::write(u"repair", QStringLiteral("флаги имён: проверено %1, восстановлено %2").arg(report.speakersScanned).arg(candidates.size()));
    return report;
}

QList<PersistenceController::PersonRestore> PersistenceController::restorePeople(const QStringList &names, bool dryRun)
{
    ModelContext &context = m_container->mainContext();
    QList<QList<SpeakerStore::Candidate>> candidatesByName;
    QList<PersonRestore> plans;
    bool anyChange = false;
    for (const QString &name : names) {
        QList<SpeakerStore::Candidate> candidates;
        if (Speaker::isPersonName(name))
            candidates = SpeakerStore::duplicatesNamed(name, context);
        const SpeakerStore::RestorePlan plan = candidates.isEmpty() ? SpeakerStore::RestorePlan{} : SpeakerStore::restorePlan(candidates);
        if (plan.name && (plan.duplicatesFolded > 0 || plan.needsFlag))
            anyChange = true;
        candidatesByName.append(candidates);
        plans.append({name, plan});
    }
    if (dryRun || !anyChange)
        return plans;

    snapshotNow();
    QList<PersonRestore> results;
    for (qsizetype i = 0; i < names.size(); ++i)
        results.append({names[i], SpeakerStore::restore(candidatesByName[i], context)});
    saveRepair(QStringLiteral("не удалось сохранить восстановление людей: "));
    const auto restored = std::count_if(results.begin(), results.end(), [](const PersonRestore &r) { return r.second.name.has_value(); });
    StoreLog::write(u"repair", QStringLiteral("восстановлено людей: %1 из %2").arg(restored).arg(names.size()));
    return results;
}

PersistenceController::ParticipantRepairReport PersistenceController::repairParticipants()
{
    ModelContext &context = m_container->mainContext();
    QList<Meeting> meetings;
    try {
        meetings = context.fetch(FetchDescriptor<Meeting>{});
    } catch (const std::exception &) {
        meetings.clear();
    }
    ParticipantRepairReport report;
    report.meetingsScanned = meetings.size();
    snapshotNow();

    for (Meeting &meeting : meetings) {
        QList<QUuid> oldIds;
        QHash<QUuid, QString> oldNames;
        for (const Speaker &participant : meeting.participantSpeakers()) {
            const QUuid id = participant.id();
            if (!oldNames.contains(id)) {
                oldIds.append(id);
                oldNames.insert(id, participant.name());
            }
        }
        meeting.refreshDerivedFields();
        QSet<QUuid> newIds;
        for (const Speaker &participant : meeting.participantSpeakers())
            newIds.insert(participant.id());
        QStringList removed;
        for (const QUuid &id : oldIds) {
            if (!newIds.contains(id))
                removed.append(oldNames.value(id));
        }
        if (!removed.isEmpty()) {
            report.meetingsChanged += 1;
            report.ghostsRemoved += removed.size();
            report.details.append({meeting.title(), removed});
        }
    }
    if (report.ghostsRemoved >= 1)
        saveRepair(QStringLiteral("не удалось сохранить очистку участников: "));
    StoreLog::write(u"repair", QStringLiteral("участники: проверено %1, исправлено %2, снято призраков %3")
                                   .arg(report.meetingsScanned)
                                   .arg(report.meetingsChanged)
                                   .arg(report.ghostsRemoved));
    return report;
}

} // namespace sayloom
