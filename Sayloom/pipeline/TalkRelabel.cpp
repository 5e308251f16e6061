#include "pipeline/TalkRelabel.h"

#include "foundation/UuidText.h"
#include "health/PipelineDiagnostics.h"
#include "recognition/SpeakerStore.h"
#include "roster/CallRosterHints.h"
#include "store/ModelContext.h"

#include <QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom::TalkRelabel {

namespace {

// A moved line gets this distance when the move was not measured against prints.
constexpr float unmeasuredDistance = 0.6f;
// Least voiced speech for a print of the meeting (an existing one is relearned from any length).
constexpr double printMinSeconds = 20.0;

} // namespace

Result apply(const QList<Utterance> &lines, const CallRoster &roster, const QUuid &meetingID, Date runStart,
             const QSet<QUuid> &protectedIDs, PipelineDiagnostics &diagnostics, ModelContext &context)
{
    QList<Utterance> remote;
    QList<Speaker> voices;
    QSet<QUuid> seen;
    for (const Utterance &line : lines) {
        const std::optional<Speaker> speaker = line.speaker();
        if (!speaker || speaker->isLocalUser())
            continue;
        remote.append(line);
        if (!seen.contains(speaker->id())) {
            seen.insert(speaker->id());
            voices.append(*speaker);
        }
    }
    if (remote.isEmpty())
        return {};

    QList<Speaker> candidates;
    try {
        for (const Speaker &person : SpeakerStore::namedPeople(context))
            if (person.isLive())
                candidates.append(person);
    } catch (const std::exception &) {
        // Call-app names then resolve only among the meeting's named voices.
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Speaker &a, const Speaker &b) {
        const int left = a.voiceprintCount();
        const int right = b.voiceprintCount();
        if (left != right)
            return left > right;
        return uuidText(a.id()) < uuidText(b.id());
    });

    QHash<QUuid, Speaker> people;
    for (const Speaker &person : std::as_const(candidates))
        people.insert(person.id(), person);
    for (const Speaker &voice : std::as_const(voices))
        people.insert(voice.id(), voice);
    QHash<QUuid, QList<QList<float>>> printCache;
    const CallRosterHints::VoiceprintProvider printsOutsideMeeting = [&](const QUuid &id) {
        if (const auto cached = printCache.constFind(id); cached != printCache.constEnd())
            return *cached;
        QList<QList<float>> prints;
        if (const auto person = people.constFind(id); person != people.constEnd())
            for (const Voiceprint &print : person->voiceprints())
                if (print.meetingID != meetingID)
                    prints.append(print.embedding);
        printCache.insert(id, prints);
        return prints;
    };

    std::optional<QString> ownerName;
    if (const std::optional<Speaker> owner = SpeakerStore::localUser(context))
        ownerName = owner->name();

    QList<CallRosterHints::RelabelLine> ruleLines;
    for (const Utterance &line : std::as_const(remote)) {
        std::optional<QList<float>> embedding = line.embeddingVector();
        if (embedding && embedding->isEmpty())
            embedding.reset();
        ruleLines.append({line.id(), line.start(), line.end(), line.speaker()->id(), embedding});
    }
    QList<CallRosterHints::NamedEntry> namedVoices;
    for (const Speaker &voice : std::as_const(voices))
        if (voice.isNamed())
            namedVoices.append({voice.id(), voice.name()});
    QList<CallRosterHints::NamedEntry> namedPeople;
    for (const Speaker &person : std::as_const(candidates))
        namedPeople.append({person.id(), person.name()});

    const QList<CallRosterHints::Relabel> proposed = CallRosterHints::relabels(
        roster, ownerName, ruleLines, namedVoices, namedPeople, printsOutsideMeeting, protectedIDs);
    if (proposed.isEmpty())
        return {};

    QHash<QUuid, Utterance> byID;
    for (const Utterance &line : std::as_const(remote))
        if (!byID.contains(line.id()))
            byID.insert(line.id(), line);
    struct Tally {
        int count = 0;
        double seconds = 0;
        qsizetype order = 0;
    };
    QHash<QString, Tally> tally;
    Result result;
    QHash<QUuid, Speaker> sources;
    for (const CallRosterHints::Relabel &relabel : proposed) {
        const auto found = byID.constFind(relabel.line);
        if (found == byID.constEnd())
            continue;
        Utterance line = *found;
        const std::optional<Speaker> from = line.speaker();
        if (!from)
            continue;
        const auto target = people.constFind(relabel.to);
        if (target == people.constEnd())
            continue;
        const QString key = from->name() + u" → "_s + target->name();
        Tally &entry = tally[key];
        if (entry.count == 0)
            entry.order = tally.size();
        entry.count += 1;
        entry.seconds += line.end() - line.start();
        result.relabels.append({line.start(), line.end(), from->id(), from->name(), from->isNamed(), target->id(),
                                relabel.share});
        sources.insert(from->id(), *from);
        line.setSpeaker(*target);
        line.setRecognitionDistance(relabel.distance.value_or(unmeasuredDistance));
    }
    if (result.relabels.isEmpty())
        return result;

    QList<std::pair<QString, Tally>> entries;
    for (auto entry = tally.cbegin(); entry != tally.cend(); ++entry)
        entries.append({entry.key(), entry.value()});
    std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
        if (a.second.count != b.second.count)
            return a.second.count > b.second.count;
        return a.second.order < b.second.order;
    });
    QStringList parts;
    for (const auto &[key, entry] : std::as_const(entries))
        parts.append(key + u" ×"_s + QString::number(entry.count) + u" ("_s + QString::asprintf("%.0f", entry.seconds)
                     + u" с)"_s);
    diagnostics.log(u"Перепривязка реплик по Толку: "_s + QString::number(result.relabels.size()) + u" — "_s
                    + parts.join(u", "_s));

    QSet<QUuid> withLines;
    for (const Utterance &line : lines)
        if (const std::optional<Speaker> speaker = line.speaker())
            withLines.insert(speaker->id());
    for (const Speaker &source : std::as_const(voices)) {
        if (!sources.contains(source.id()))
            continue;
        Speaker speaker = source;
        if (withLines.contains(speaker.id()) || speaker.isNamed() || speaker.isLocalUser()
            || protectedIDs.contains(speaker.id())) {
            result.sources.append(speaker);
            continue;
        }
        if (speaker.createdAt().secondsSince1970() >= runStart.secondsSince1970()) {
            diagnostics.log(u"  «"_s + speaker.name()
                            + u"» без реплик после перепривязки — удалён вместе с отпечатком этой встречи"_s);
            context.remove(speaker);
            continue;
        }
        result.sources.append(speaker);
    }
    return result;
}

void refreshMeetingPrints(const QList<Speaker> &sources, const QUuid &meetingID, const QList<Utterance> &lines,
                          PipelineDiagnostics &diagnostics)
{
    for (Speaker source : sources) {
        if (!source.isLive() || source.isDeleted() || !source.hasVoiceprint(meetingID))
            continue;
        bool speaks = false;
        for (const Utterance &line : lines) {
            const std::optional<Speaker> speaker = line.speaker();
            if (speaker && speaker->id() == source.id()) {
                speaks = true;
                break;
            }
        }
        if (speaks) {
            SpeakerStore::learnPrint(source, meetingID, lines, false, printMinSeconds);
        } else {
            source.removeVoiceprints(meetingID);
            diagnostics.log(u"  «"_s + source.name() + u"»: реплик во встрече не осталось — отпечаток этой встречи снят"_s);
        }
    }
}

} // namespace sayloom::TalkRelabel
