// Solo speech, the evidence it gives diarized voices, and the naming rules built on it.

#include "roster/CallRosterHints.h"

#include "calendar/CalendarPeople.h"
#include "foundation/FiniteOrder.h"
#include "foundation/UuidText.h"
#include "health/AuditDismissalStore.h"
#include "records/Speaker.h"
#include "settings/AppSettings.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom::CallRosterHints {
namespace {

// The top name when it holds at least `minSeconds` and `minShare` of `solo`.
std::optional<Dominant> topName(const QList<NameSeconds> &names, double solo, double minShare, double minSeconds)
{
    if (!(solo > 0) || names.isEmpty())
        return std::nullopt;
    const NameSeconds &top = names.first();
    const double share = top.seconds / solo;
    if (!(top.seconds >= minSeconds) || !(share >= minShare))
        return std::nullopt;
    return Dominant{top.name, share, top.seconds};
}

// Most first; values that are not finite last.
bool moreSeconds(double a, double b)
{
    return finiteFirstLess(-a, -b);
}

} // namespace

// ---- Evidence --------------------------------------------------------------------------------

std::optional<Dominant> Evidence::dominant(double minShare, double minSeconds) const
{
    return topName(names, solo, minShare, minSeconds);
}

std::optional<Dominant> Evidence::OwnerQuiet::dominant(double minShare, double minSeconds) const
{
    return topName(names, solo, minShare, minSeconds);
}

QSet<QString> ownerKeys(const CallRoster &roster, const std::optional<QString> &ownerName)
{
    QSet<QString> keys;
    for (const CallRoster::Participant &participant : roster.participants) {
        if (participant.local == true || (ownerName && participant.name && namesMatch(*participant.name, *ownerName)))
            keys.insert(participant.key);
    }
    return keys;
}

QList<SoloPiece> soloStretches(const QList<CallRoster::Interval> &intervals)
{
    struct Event {
        double time;
        QString key;
        int change;
    };
    QList<Event> events;
    for (const CallRoster::Interval &interval : intervals) {
        if (interval.start < interval.end) {
            events.append(Event{interval.start, interval.key, +1});
            events.append(Event{interval.end, interval.key, -1});
        }
    }
    // Times here are ordered (start < end holds for none with NaN).
    std::stable_sort(events.begin(), events.end(), [](const Event &a, const Event &b) {
        if (a.time != b.time)
            return a.time < b.time;
        return a.change < b.change;
    });
    QList<SoloPiece> pieces;
    QHash<QString, int> counts;
    QSet<QString> speaking;
    double previous = 0;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const Event &event = events[i];
        if (i > 0 && event.time > previous && speaking.size() == 1) {
            const QString &key = *speaking.cbegin();
            if (!pieces.isEmpty() && pieces.last().key == key && pieces.last().end == previous)
                pieces.last().end = event.time;
            else
                pieces.append(SoloPiece{key, previous, event.time});
        }
        int &count = counts[event.key];
        count += event.change;
        if (count >= 1)
            speaking.insert(event.key);
        else
            speaking.remove(event.key);
        previous = event.time;
    }
    return pieces;
}

QList<SoloPiece> soloSpans(const CallRoster &roster, const std::optional<QString> &ownerName, bool includeOwner)
{
    const QSet<QString> owners = ownerKeys(roster, ownerName);
    QSet<QString> named;
    for (const CallRoster::Participant &participant : roster.participants) {
        if (participant.name && !owners.contains(participant.key))
            named.insert(participant.key);
    }
    QList<CallRoster::Interval> considered;
    for (const CallRoster::Interval &interval : roster.intervals) {
        if (interval.active && (named.contains(interval.key) || (includeOwner && owners.contains(interval.key))))
            considered.append(interval);
    }
    QList<SoloPiece> pieces = soloStretches(considered);
    pieces.removeIf([&](const SoloPiece &piece) { return !named.contains(piece.key); });
    return pieces;
}

std::pair<QList<NameSeconds>, double> overlapNames(const QList<Span> &spans, const QList<SoloPiece> &pieces,
                                                    const CallRoster &roster)
{
    qsizetype first = 0;
    QHash<QString, double> seconds;
    double total = 0;
    for (const Span &span : spans) {
        while (first < pieces.size() && !(pieces[first].end > span.start))
            ++first;
        for (qsizetype i = first; i < pieces.size() && pieces[i].start < span.end; ++i) {
            const double overlap = std::min(span.end, pieces[i].end) - std::max(span.start, pieces[i].start);
            if (overlap > 0) {
                seconds[pieces[i].key] += overlap;
                total += overlap;
            }
        }
    }
    QList<std::pair<QString, double>> byKey;
    for (auto it = seconds.cbegin(); it != seconds.cend(); ++it)
        byKey.append({it.key(), it.value()});
    std::sort(byKey.begin(), byKey.end(), [](const auto &a, const auto &b) {
        if (moreSeconds(a.second, b.second))
            return true;
        if (moreSeconds(b.second, a.second))
            return false;
        return a.first < b.first;
    });
    QList<NameSeconds> names;
    for (const auto &[key, keySeconds] : std::as_const(byKey)) {
        const std::optional<CallRoster::Participant> participant = roster.participantForKey(key);
        if (participant && participant->name)
            names.append(NameSeconds{*participant->name, keySeconds});
    }
    return {names, total};
}

QHash<QUuid, Evidence> evidence(const CallRoster &roster, const QList<Voice> &voices,
                                const std::optional<QString> &ownerName)
{
    const QList<SoloPiece> plain = soloSpans(roster, ownerName, false);
    std::optional<QList<SoloPiece>> quiet;
    if (!ownerKeys(roster, ownerName).isEmpty())
        quiet = soloSpans(roster, ownerName, true);

    QHash<QUuid, Evidence> result;
    for (const Voice &voice : voices) {
        QList<Span> spans;
        for (const Span &span : voice.spans) {
            if (span.start < span.end)
                spans.append(span);
        }
        std::stable_sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.start < b.start; });
        const auto [names, total] = overlapNames(spans, plain, roster);
        if (!(total > 0) || names.isEmpty())
            continue;
        Evidence entry{total, names, std::nullopt};
        if (quiet) {
            const auto [quietNames, quietTotal] = overlapNames(spans, *quiet, roster);
            entry.ownerQuiet = Evidence::OwnerQuiet{quietTotal, quietNames};
        }
        result.insert(voice.speakerID, entry);
    }
    return result;
}

QList<Span> mergedSpans(const QList<Span> &spans)
{
    QList<Span> ordered;
    for (const Span &span : spans) {
        if (span.start < span.end)
            ordered.append(span);
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const Span &a, const Span &b) { return a.start < b.start; });
    QList<Span> merged;
    for (const Span &span : std::as_const(ordered)) {
        if (!merged.isEmpty() && span.start <= merged.last().end)
            merged.last().end = std::max(merged.last().end, span.end);
        else
            merged.append(span);
    }
    return merged;
}

// ---- Hints and filters -------------------------------------------------------------------------

std::optional<Dominant> dominantName(const QList<NameSeconds> &names, double solo)
{
    if (!(solo > 0) || names.isEmpty())
        return std::nullopt;
    const NameSeconds &top = names.first();
    const double share = top.seconds / solo;
    const double runnerUp = names.size() >= 2 ? names[1].seconds / solo : 0.0;
    if (top.seconds >= hintMinSeconds && share >= hintMinShare && share - runnerUp >= hintMinMargin)
        return Dominant{top.name, share, top.seconds};
    return std::nullopt;
}

std::optional<Hint> hint(const Voice &voice, const QList<NameSeconds> &names, double solo,
                         const std::optional<QList<NameSeconds>> &ownerQuietNames, double ownerQuietSolo)
{
    const std::optional<Dominant> top = dominantName(names, solo);
    if (!top)
        return std::nullopt;
    if (ownerQuietNames) {
        const std::optional<Dominant> quiet = dominantName(*ownerQuietNames, ownerQuietSolo);
        if (!quiet || quiet->name != top->name)
            return std::nullopt;
    }
    Kind kind = Kind::nameUnnamed;
    if (voice.isNamed)
        kind = namesMatch(voice.name, top->name) ? Kind::agrees : Kind::mismatch;
    return Hint{voice.speakerID, voice.name, top->name, kind, top->share, top->seconds};
}

QList<Hint> hints(const CallRoster &roster, const QList<Voice> &voices, const std::optional<QString> &ownerName)
{
    const QHash<QUuid, Evidence> byVoice = evidence(roster, voices, ownerName);
    QList<Hint> result;
    for (const Voice &voice : voices) {
        const auto found = byVoice.constFind(voice.speakerID);
        if (found == byVoice.cend())
            continue;
        const std::optional<QList<NameSeconds>> quietNames =
            found->ownerQuiet ? std::optional(found->ownerQuiet->names) : std::nullopt;
        const double quietSolo = found->ownerQuiet ? found->ownerQuiet->solo : 0.0;
        if (std::optional<Hint> made = hint(voice, found->names, found->solo, quietNames, quietSolo))
            result.append(*made);
    }
    std::stable_sort(result.begin(), result.end(), [](const Hint &a, const Hint &b) {
        if (a.kind != b.kind)
            return a.kind < b.kind;
        return moreSeconds(a.seconds, b.seconds);
    });
    return result;
}

namespace {

NameByLabel topNames(const EvidenceByLabel &evidence, double minShare, double minSeconds)
{
    NameByLabel result;
    for (auto it = evidence.cbegin(); it != evidence.cend(); ++it) {
        if (const std::optional<Dominant> top = it->dominant(minShare, minSeconds))
            result.insert(it.key(), top->name);
    }
    return result;
}

} // namespace

EvidenceByLabel dominantNames(const EvidenceByLabel &evidence, double minShare, double minSeconds)
{
    const NameByLabel candidates = topNames(evidence, minShare, minSeconds);
    EvidenceByLabel passing;
    for (auto it = candidates.cbegin(); it != candidates.cend(); ++it) {
        if (otherLabelsNamed(candidates, it.key(), it.value()).isEmpty())
            passing.insert(it.key(), evidence.value(it.key()));
    }
    return passing;
}

NameByLabel otherLabelsNamed(const NameByLabel &names, const QString &label, const QString &name)
{
    return conflictingLabels(names, label, {}, name);
}

NameByLabel conflictingLabels(const NameByLabel &names, const QString &label, const QSet<QString> &skip,
                              const QString &name)
{
    NameByLabel result;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (it.key() != label && !skip.contains(it.key()) && namesMatch(it.value(), name))
            result.insert(it.key(), it.value());
    }
    return result;
}

NameByLabel strongNames(const EvidenceByLabel &evidence)
{
    return topNames(evidence, confirmMinShare, confirmMinSeconds);
}

NameByLabel confidentNames(const EvidenceByLabel &evidence)
{
    return topNames(evidence, confirmMinShare, hintMinSeconds);
}

QHash<QString, double> rosterOverlapShares(const CallRoster &roster, const QList<std::pair<QString, Span>> &lines)
{
    QList<Span> spoken;
    for (const CallRoster::Interval &interval : roster.intervals)
        spoken.append(Span{interval.start, interval.end});
    spoken = mergedSpans(spoken);

    QHash<QString, QList<Span>> byName;
    for (const auto &[name, span] : lines)
        byName[name].append(span);
    QHash<QString, double> shares;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        const QList<Span> own = mergedSpans(it.value());
        double total = 0;
        for (const Span &span : own)
            total += span.end - span.start;
        double share = 0;
        if (total > 0) {
            double overlap = 0;
            for (const Span &span : own) {
                for (const Span &interval : std::as_const(spoken)) {
                    if (span.start < interval.end && interval.start < span.end)
                        overlap += std::min(span.end, interval.end) - std::max(span.start, interval.start);
                }
            }
            share = overlap / total;
        }
        shares.insert(it.key(), share);
    }
    return shares;
}

// ---- Service names and roster checks -------------------------------------------------------------

std::optional<float> rejectionDistance(const RecognitionPolicy::Decision &decision)
{
    const MatchRejection *rejection = decision.rejection();
    if (!rejection || rejection->as<MatchRejection::NoCandidates>())
        return std::nullopt;
    return std::visit(
        [](const auto &reason) -> std::optional<float> {
            if constexpr (requires { reason.distance; })
                return reason.distance;
            else
                return std::nullopt;
        },
        rejection->value);
}

std::optional<QString> serviceName(double solo, const QList<NameSeconds> &names, double ownerQuietSolo,
                                   const std::optional<QList<NameSeconds>> &ownerQuietNames,
                                   const RecognitionPolicy::Decision &decision,
                                   const std::optional<QString> &ownerName, const QStringList &knownNames)
{
    const std::optional<Dominant> top = topName(names, solo, serviceNameMinShare, serviceNameMinSeconds);
    if (!top || !ownerQuietNames)
        return std::nullopt;
    const std::optional<Dominant> quiet =
        topName(*ownerQuietNames, ownerQuietSolo, serviceNameMinShare, serviceNameMinSeconds);
    if (!quiet || quiet->name != top->name)
        return std::nullopt;
    const std::optional<float> distance = rejectionDistance(decision);
    if (distance && !(*distance >= sureMatchDistance))
        return std::nullopt;
    const QString cleaned = CalendarPeople::cleanName(top->name);
    if (!Speaker::isPersonName(cleaned) || !isFullName(cleaned))
        return std::nullopt;
    if (ownerName && (namesMatch(cleaned, *ownerName) || namesMatch(top->name, *ownerName)))
        return std::nullopt;
    for (const QString &known : knownNames) {
        if (namesMatch(known, top->name) || namesMatch(known, cleaned))
            return std::nullopt;
    }
    return cleaned;
}

QString serviceNameRefusalKey(const QString &name, const QUuid &speakerID)
{
    return u"serviceName.refused."_s + uuidText(speakerID) + u'.' + name.toLower();
}

bool isServiceNameRefused(const QString &name, const QUuid &speakerID)
{
    return AuditDismissalStore{AppSettings::store()}.isDismissed(serviceNameRefusalKey(name, speakerID));
}

bool absentWhenCovered(const QString &name, const CallRoster &roster, double coverage)
{
    return coverage >= absenceMinCoverage && absentFromRoster(name, roster);
}

bool absenceVeto(const QString &name, bool close, const CallRoster &roster, float distance, double coverage)
{
    if (close && distance < sureMatchDistance)
        return false;
    return absentWhenCovered(name, roster, coverage);
}

// ---- Evidence in meeting processing --------------------------------------------------------------

namespace {

// Each label's spans, labels in order of first appearance.
std::pair<QStringList, QHash<QString, QList<Span>>> groupedByLabel(const QList<LabelledSpan> &spans)
{
    QStringList labels;
    QHash<QString, QList<Span>> grouped;
    for (const LabelledSpan &span : spans) {
        if (!grouped.contains(span.label))
            labels.append(span.label);
        grouped[span.label].append(Span{span.start, span.end});
    }
    return {labels, grouped};
}

} // namespace

QHash<QString, double> secondsByLabel(const QList<LabelledSpan> &spans)
{
    const auto [labels, grouped] = groupedByLabel(spans);
    QHash<QString, double> seconds;
    for (const QString &label : labels) {
        double total = 0;
        for (const Span &span : mergedSpans(grouped.value(label)))
            total += span.end - span.start;
        seconds.insert(label, total);
    }
    return seconds;
}

EvidenceByLabel evidenceByLabel(const CallRoster &roster, const QList<LabelledSpan> &spans,
                                const std::optional<QString> &ownerName)
{
    const auto [labels, grouped] = groupedByLabel(spans);
    QList<Voice> voices;
    QHash<QUuid, QString> labelOf;
    for (const QString &label : labels) {
        const QUuid id = QUuid::createUuid();
        labelOf.insert(id, label);
        voices.append(Voice{id, QString(), false, mergedSpans(grouped.value(label))});
    }
    const QHash<QUuid, Evidence> byVoice = evidence(roster, voices, ownerName);
    EvidenceByLabel result;
    for (auto it = byVoice.cbegin(); it != byVoice.cend(); ++it)
        result.insert(labelOf.value(it.key()), it.value());
    return result;
}

QMap<QString, QString> fragmentJoins(const EvidenceByLabel &evidence, const QHash<QString, double> &seconds,
                                     const QSet<QString> &protectedLabels, const FragmentVeto &veto)
{
    const NameByLabel claimants = confidentNames(evidence);
    const NameByLabel hostNames = strongNames(evidence);
    QStringList hosts = hostNames.keys();   // by label
    std::stable_sort(hosts.begin(), hosts.end(), [&](const QString &a, const QString &b) {
        return moreSeconds(seconds.value(a, 0.0), seconds.value(b, 0.0));
    });

    QSet<QString> used;
    QMap<QString, QString> joins;
    for (const QString &host : std::as_const(hosts)) {
        if (used.contains(host))
            continue;
        const QString &hostName = hostNames[host];
        QStringList candidates;   // by label, as the map keeps them
        for (auto it = claimants.cbegin(); it != claimants.cend(); ++it) {
            if (it.key() != host && !used.contains(it.key()) && namesMatch(it.value(), hostName))
                candidates.append(it.key());
        }
        used.insert(host);
        if (candidates.isEmpty())
            continue;
        for (const QString &candidate : std::as_const(candidates))
            used.insert(candidate);
        const double hostSeconds = seconds.value(host, 0.0);
        if (!(hostSeconds > 0))
            continue;
        const double limit = std::min(fragmentMaxShare * hostSeconds, fragmentMaxSeconds);
        const bool tooLarge = std::any_of(candidates.cbegin(), candidates.cend(), [&](const QString &candidate) {
            return seconds.contains(candidate) && seconds.value(candidate) > limit;
        });
        if (tooLarge)
            continue;
        for (const QString &candidate : std::as_const(candidates)) {
            if (protectedLabels.contains(candidate))
                continue;
            const double candidateSeconds = seconds.value(candidate, 0.0);
            if (!(candidateSeconds > 0))
                continue;
            const double share = evidence.value(candidate).solo / candidateSeconds;
            if (!(share >= fragmentMinSolo))
                continue;
            if (veto && veto(candidate, hostName, share))
                continue;
            joins.insert(candidate, host);
        }
    }
    return joins;
}

} // namespace sayloom::CallRosterHints
