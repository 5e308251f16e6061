#include "pipeline/TalkCreations.h"

#include "health/PipelineDiagnostics.h"
#include "journal/TalkHintJournal.h"
#include "recognition/SpeakerStore.h"
#include "records/Utterance.h"
#include "roster/CallRosterHints.h"
#include "store/ModelContext.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace sayloom {

QList<QUuid> TalkCreations::plannedIDs() const
{
    QList<QUuid> ids;
    for (const auto &[person, name] : m_planned)
        ids.append(person.id());
    return ids;
}

void TalkCreations::apply(const QList<Utterance> &lines, TalkHintJournal::DecisionCollector &collector,
                          PipelineDiagnostics &diagnostics, ModelContext &context) const
{
    if (m_planned.isEmpty())
        return;
    QSet<QUuid> voicesWithLines;
    for (const Utterance &line : lines)
        if (line.isLive())
            if (const std::optional<Speaker> speaker = line.speaker())
                voicesWithLines.insert(speaker->id());

    // Taken once: a creation below does not block a second pair of the same name.
    QStringList namedPeople;
    try {
        for (const Speaker &person : SpeakerStore::namedPeople(context))
            if (person.isLive())
                namedPeople.append(person.name());
    } catch (const std::exception &) {
        // An unread people list blocks no creation.
    }

    for (const auto &[plannedPerson, name] : m_planned) {
        Speaker person = plannedPerson;
        if (!person.isLive() || person.isDeleted() || person.isNamed() || person.isLocalUser()
            || !voicesWithLines.contains(person.id())) {
            diagnostics.log(u"По Толку «"_s + name + u"» не создан: у голоса не осталось реплик"_s);
            continue;
        }
        bool appeared = false;
        for (const QString &existing : std::as_const(namedPeople)) {
            if (CallRosterHints::namesMatch(existing, name)) {
                appeared = true;
                break;
            }
        }
        if (appeared) {
            diagnostics.log(u"По Толку «"_s + name + u"» не создан: такой человек появился в «Людях» за время расшифровки"_s);
            continue;
        }
        const QString placeholder = person.name();
        person.setName(name);
        person.setIsNamed(true);
        person.setServiceAutoName(name);
        TalkHintJournal::VoiceDecision decision;
        decision.verdict = u"talkCreated"_s;
        decision.candidate = name;
        decision.learned = true;
        collector.record(decision, person.id());
        diagnostics.log(placeholder + u" → СОЗДАН ПО ТОЛКУ: "_s + name + u" — первый отпечаток записан, ждёт подтверждения"_s);
    }
}

void TalkCreations::removeOrphans(const QList<QUuid> &ids, ModelContext &context, PipelineDiagnostics &diagnostics)
{
    for (const QUuid &id : ids) {
        QList<Speaker> found;
        try {
            FetchDescriptor<Speaker> descriptor;
            descriptor.predicate = Predicate::equal(u"id"_s, id);
            descriptor.fetchLimit = 1;
            found = context.fetch(descriptor);
        } catch (const std::exception &) {
            continue;
        }
        if (found.isEmpty())
            continue;
        Speaker person = found.first();
        if (!person.isLive() || !person.isServiceAutoNamed() || SpeakerStore::hasLines(person.id(), context))
            continue;
        diagnostics.log(u"Созданный по Толку «"_s + person.name() + u"» остался без реплик — удалён"_s);
        context.remove(person);
    }
}

} // namespace sayloom
