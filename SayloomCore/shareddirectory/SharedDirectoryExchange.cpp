#include "SharedDirectoryExchange.h"

#include "appstate/StoreSaving.h"
#include "editing/SpeakerEditor.h"
#include "records/Speaker.h"
#include "store/ModelContext.h"

using namespace Qt::StringLiterals;

namespace sayloom::SharedDirectoryExchange {

Tools Tools::make(const QString &remoteURL, const QString &teamKey, const QString &contributorID, const QString &folder)
{
    return {GitBackend{.remoteURL = remoteURL, .workdir = folder}, SharedDirectoryRepo{folder, teamKey, contributorID}};
}

QStringList unreadableLines(const SharedDirectoryRepo::ReadResult &read)
{
    QStringList lines;
    for (const auto &[contributor, reason] : read.unreadable)
        lines.append(contributor + u": "_s + reason);
    return lines;
}

Outcome read(const SharedDirectoryRepo &repo)
{
    const SharedDirectoryRepo::ReadResult result = repo.readAll();
    return {SharedDirectory::resolve(result.logs), unreadableLines(result), false};
}

Outcome sync(const Tools &tools, const QList<SharedDirectoryStore::PublishableSpeaker> &people, Date now)
{
    tools.git.prepare();
    tools.git.pull();
    tools.repo.openOrCreate();
    Outcome outcome = read(tools.repo);
    if (!people.isEmpty()) {
        const SharedDirectory::DirectoryManifest manifest = tools.repo.readManifest();
        const QList<SharedDirectory::Fact> own = tools.repo.ownFacts(manifest);
        const QList<SharedDirectory::Fact> facts = SharedDirectoryStore::newFacts(people, outcome.records, own, now);
        if (!facts.isEmpty()) {
            tools.repo.append(facts);
            outcome = read(tools.repo);
        }
    }
    outcome.sent = tools.git.commitAndPush(syncMessage, tools.repo.ownPaths());
    return outcome;
}

void revoke(const Tools &tools)
{
    tools.git.prepare();
    tools.git.pull();
    tools.repo.removeOwnLog();
    tools.git.commitAndPush(revokeMessage, tools.repo.ownPaths());
}

std::optional<Speaker> accept(const SharedSuggestions::Suggestion &suggestion, const std::optional<QString> &name,
                              const QList<SharedDirectory::ResolvedRecord> &records, ModelContext &context,
                              const std::function<void()> &snapshot)
{
    std::optional<Speaker> person;
    try {
        FetchDescriptor<Speaker> descriptor;
        descriptor.predicate = Predicate::equal(u"id"_s, suggestion.speakerID);
        const QList<Speaker> found = context.fetch(descriptor);
        if (!found.isEmpty())
            person = found.first();
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (!person || !person->isLive())
        return std::nullopt;
    const SharedDirectory::ResolvedRecord *record = nullptr;
    for (const SharedDirectory::ResolvedRecord &candidate : records) {
        if (candidate.id == suggestion.recordID) {
            record = &candidate;
            break;
        }
    }
    if (!record)
        return std::nullopt;
    const QString chosen = name.value_or(suggestion.name).trimmed();
    if (!Speaker::isPersonName(chosen))
        return std::nullopt;
    const bool hadOtherChanges = context.hasChanges();
    const std::optional<Speaker> other = SpeakerEditor::existingSpeaker(chosen, person->id(), context);
    if (snapshot)
        snapshot();
    Speaker target = *person;
    if (other) {
        SpeakerEditor::merge(*person, *other, context, false, false);
        target = *other;
    } else {
        SpeakerEditor::assignName(*person, chosen);
    }
    for (const QList<float> &embedding : SharedDirectoryStore::representativePrints(*record, 2))
        target.addVoiceprint(embedding);
    if (!StoreSaving::save(context, hadOtherChanges, u"Не удалось применить имя из каталога команды."_s))
        return std::nullopt;
    return target;
}

} // namespace sayloom::SharedDirectoryExchange
