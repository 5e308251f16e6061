#include "recognition/SpeakerStoreRestore.h"

#include "recognition/SpeakerStore.h"
#include "records/Meeting.h"
#include "records/Utterance.h"
#include "storage/StoreHealth.h"
#include "store/ModelContext.h"

using namespace Qt::StringLiterals;

#include <algorithm>
#include <exception>

namespace sayloom::SpeakerStore {

namespace {

QString folded(const QString &name)
{
    return name.trimmed().toLower();
}

FetchDescriptor<Utterance> linesOf(const Speaker &speaker)
{
    FetchDescriptor<Utterance> descriptor;
    descriptor.predicate = Predicate::equal(QStringLiteral("speaker.id"), speaker.id());
    return descriptor;
}

} // namespace

QList<Candidate> duplicatesNamed(const QString &name, ModelContext &context)
{
    QList<Speaker> speakers;
    try {
        speakers = context.fetch(FetchDescriptor<Speaker>{});
    } catch (const std::exception &) {
        return {};
    }
    const QString wanted = folded(name);
    QList<Candidate> candidates;
    for (const Speaker &speaker : speakers) {
        if (speaker.isLocalUser() || folded(speaker.name()) != wanted)
            continue;
        qint64 count = 0;
        try {
            count = context.fetchCount(linesOf(speaker));
        } catch (const std::exception &) {
            count = 0;
        }
        candidates.append({speaker, count});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        if (a.second != b.second)
            return a.second > b.second;
        return a.first.createdAt() < b.first.createdAt();
    });
    return candidates;
}

RestorePlan restorePlan(const QList<Candidate> &candidates)
{
    RestorePlan plan;
    if (candidates.isEmpty())
        return plan;
    plan.name = candidates.first().first.name();
    for (const Candidate &candidate : candidates)
        plan.turns += candidate.second;
    plan.duplicatesFolded = candidates.size() - 1;
    plan.needsFlag = !candidates.first().first.isNamed();
    return plan;
}

RestorePlan restore(const QList<Candidate> &candidates, ModelContext &context)
{
    QList<Candidate> live;
    for (const Candidate &candidate : candidates) {
        if (candidate.first.isLive() && !candidate.first.isDeleted())
            live.append(candidate);
    }
    if (live.isEmpty())
        return RestorePlan{};
    const RestorePlan plan = restorePlan(live);
    Speaker survivor = live.first().first;
    for (qsizetype i = 1; i < live.size(); ++i)
        merge(live[i].first, survivor, context);
    if (isMeaningfulSpeakerName(survivor.name()))
        survivor.setIsNamed(true);
    return plan;
}

std::optional<RestorePlan> restorePlan(const QString &name, ModelContext &context)
{
    if (!isMeaningfulSpeakerName(name))
        return std::nullopt;
    const QList<Candidate> candidates = duplicatesNamed(name, context);
    if (candidates.isEmpty())
        return std::nullopt;
    return restorePlan(candidates);
}

std::optional<RestorePlan> restore(const QString &name, ModelContext &context)
{
    if (!isMeaningfulSpeakerName(name))
        return std::nullopt;
    const QList<Candidate> candidates = duplicatesNamed(name, context);
    const RestorePlan plan = restore(candidates, context);
    if (!plan.name)
        return std::nullopt;
    return plan;
}

// ---- The owner ----------------------------------------------------------------------------------

namespace {

QList<Speaker> speakersWhere(const Predicate &predicate, ModelContext &context)
{
    FetchDescriptor<Speaker> descriptor;
    descriptor.predicate = predicate;
    try {
        return context.fetch(descriptor);
    } catch (const std::exception &) {
        return {};
    }
}

// The two profile setters save at once; a failure is reported and the change stays pending.
void saveProfile(ModelContext &context)
{
    try {
        context.save();
    } catch (const std::exception &error) {
        StoreHealth::shared().recordSaveFailure(error, u"профиль владельца"_s);
    }
}

} // namespace

std::optional<Speaker> localUser(ModelContext &context)
{
    const QList<Speaker> owners = speakersWhere(Predicate::equal(u"isLocalUser"_s, true), context);
    if (owners.isEmpty())
        return std::nullopt;
    return owners.first();
}

Speaker ensureLocalUser(ModelContext &context)
{
    if (std::optional<Speaker> owner = localUser(context))
        return *owner;
    const QList<Speaker> named = speakersWhere(Predicate::equal(u"name"_s, Speaker::ownerAlias), context);
    if (!named.isEmpty()) {
        Speaker owner = named.first();
        owner.setIsLocalUser(true);
        owner.setIsNamed(true);
        return owner;
    }
    Speaker owner(QUuid::createUuid(), Speaker::ownerAlias, std::nullopt, std::nullopt, true, true);
    context.insert(owner);
    return owner;
}

void setLocalUserName(const QString &name, ModelContext &context)
{
    QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        trimmed = Speaker::ownerAlias;
    ensureLocalUser(context).setName(trimmed);
    saveProfile(context);
}

void setLocalUserDepartment(const QString &department, ModelContext &context)
{
    const QString trimmed = department.trimmed();
    std::optional<Speaker> owner = localUser(context);
    if (!owner) {
        if (trimmed.isEmpty())
            return;
        owner = ensureLocalUser(context);
    }
    owner->setDepartment(trimmed);
    saveProfile(context);
}

void makeLocalUser(Speaker &speaker, ModelContext &context)
{
    const std::optional<Speaker> owner = localUser(context);
    if (owner && owner->id() != speaker.id()) {
        merge(speaker, *owner, context);
        return;
    }
    speaker.setIsLocalUser(true);
    speaker.setIsNamed(true);
}

} // namespace sayloom::SpeakerStore
