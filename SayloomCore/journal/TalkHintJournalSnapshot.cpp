#include "journal/TalkHintJournal.h"

#include "records/Meeting.h"
#include "records/Speaker.h"
#include "records/Utterance.h"
#include "roster/CallRoster.h"
#include "roster/CallRosterHints.h"
#include "store/Record.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom::TalkHintJournal {

namespace {

// To the nearest multiple of 1/`scale`, halves away from zero.
double rounded(double value, double scale)
{
    return std::round(value * scale) / scale;
}

double tenths(double value)
{
    return rounded(value, 10);
}

QString centiseconds(double seconds)
{
    const double scaled = std::round(seconds * 100);
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18)
        return u"x"_s;
    return QString::number(qint64(scaled));
}

Line lineOf(const QString &type, const QUuid &meetingID)
{
    Line line;
    line.v = 1;
    line.type = type;
    line.at = now();
    line.meeting = meetingID;
    return line;
}

} // namespace

QList<std::array<double, 2>> mergedSpans(const QList<std::pair<double, double>> &spans)
{
    QList<std::pair<double, double>> kept;
    for (const auto &span : spans) {
        if (span.first < span.second)
            kept.append(span);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<std::array<double, 2>> merged;
    for (const auto &[rawStart, rawEnd] : kept) {
        const double start = tenths(rawStart);
        const double end = tenths(rawEnd);
        if (!merged.isEmpty() && start <= merged.last()[1] + 0.1)
            merged.last()[1] = std::max(merged.last()[1], end);
        else
            merged.append({start, end});
    }
    return merged;
}

Snapshot buildSnapshot(const CallRoster &roster, const QList<CallRosterHints::Voice> &voices,
                       const std::optional<QString> &ownerName,
                       const QHash<QUuid, QList<VoiceDecision>> &decisions, bool reprocess)
{
    const QHash<QUuid, CallRosterHints::Evidence> evidence = CallRosterHints::evidence(roster, voices, ownerName);

    QHash<QString, double> active;
    for (const CallRoster::Interval &interval : roster.intervals) {
        if (interval.active)
            active[interval.key] += interval.end - interval.start;
    }

    Snapshot snapshot;
    snapshot.service = roster.service;
    snapshot.variant = roster.variant;
    snapshot.reprocess = reprocess;
    for (const CallRoster::Participant &participant : roster.participants)
        snapshot.participants.append({participant.name, participant.local.value_or(false), tenths(active.value(participant.key))});

    for (const CallRosterHints::Voice &voice : voices) {
        VoiceSnap snap;
        snap.speaker = voice.speakerID;
        snap.name = voice.name;
        snap.isNamed = voice.isNamed;
        double speech = 0;
        QList<std::pair<double, double>> spans;
        for (const CallRosterHints::Span &span : voice.spans) {
            if (span.end - span.start >= 0)
                speech += span.end - span.start;
            spans.append({span.start, span.end});
        }
        snap.speech = tenths(speech);
        snap.spans = mergedSpans(spans);
        snap.voice = decisions.value(voice.speakerID);
        const auto found = evidence.constFind(voice.speakerID);
        if (found != evidence.cend()) {
            const CallRosterHints::Evidence &e = *found;
            snap.talkSolo = tenths(e.solo);
            for (const CallRosterHints::NameSeconds &name : e.names)
                snap.talkNames.append({name.name, tenths(name.seconds)});
            std::optional<QList<CallRosterHints::NameSeconds>> quietNames;
            double quietSolo = 0;
            if (e.ownerQuiet) {
                quietNames = e.ownerQuiet->names;
                quietSolo = e.ownerQuiet->solo;
            }
            if (const std::optional<CallRosterHints::Hint> hint = CallRosterHints::hint(voice, e.names, e.solo, quietNames, quietSolo))
                snap.hint = HintSnap{kindWord(hint->kind), hint->suggestedName, rounded(hint->share, 1000), tenths(hint->seconds)};
        }
        snapshot.voices.append(snap);
    }
    return snapshot;
}

QString lineKey(double start, double end)
{
    return centiseconds(start) + u'-' + centiseconds(end);
}

void writeSnapshot(const Meeting &meeting, const DecisionCollector &collector, bool reprocess, const QString &path)
{
    if (!meeting.isLive() || meeting.isDeleted())
        return;
    const std::optional<QByteArray> data = meeting.callRosterData();
    if (!data)
        return;
    const std::optional<CallRoster> roster = CallRoster::decode(data);
    if (!roster || roster->version >= 2)
        return;

    const QList<Speaker> participants = liveModels(meeting.participantSpeakers());

    // A relabel is known by its line's time range and the voice it moved the line to, so that
    // another line with the same rounded range (the owner's, say) keeps counting for its own voice.
    QHash<QString, RelabelSnap> relabelByLine;
    for (const RelabelSnap &relabel : collector.relabels)
        relabelByLine.insert(lineKey(relabel.start, relabel.end) + u'@' + relabel.to.toString(), relabel);

    QHash<QUuid, QList<CallRosterHints::Span>> spans;
    for (const Utterance &line : liveModels(meeting.utterances())) {
        const std::optional<Speaker> speaker = line.speaker();
        if (!speaker)
            continue;
        QUuid voice = speaker->id();
        if (!relabelByLine.isEmpty()) {
            const auto relabel = relabelByLine.constFind(lineKey(line.start(), line.end()) + u'@' + voice.toString());
            if (relabel != relabelByLine.cend())
                voice = relabel->from;
        }
        spans[voice].append({line.start(), line.end()});
    }

    QList<CallRosterHints::Voice> voices;
    QSet<QUuid> listed;
    for (const Speaker &participant : participants) {
        if (participant.isLocalUser())
            continue;
        voices.append({participant.id(), participant.name(), participant.isNamed(), spans.value(participant.id())});
        listed.insert(participant.id());
    }
    for (const RelabelSnap &relabel : collector.relabels) {
        if (listed.contains(relabel.from))
            continue;
        listed.insert(relabel.from);
        voices.append({relabel.from, relabel.fromName, relabel.fromNamed, spans.value(relabel.from)});
    }
    voices.removeIf([](const CallRosterHints::Voice &voice) { return voice.spans.isEmpty(); });

    std::optional<QString> ownerName;
    for (const Speaker &participant : participants) {
        if (participant.isLocalUser()) {
            ownerName = participant.name();
            break;
        }
    }

    Line line = lineOf(u"snapshot"_s, meeting.id());
    line.snapshot = buildSnapshot(*roster, voices, ownerName, collector.bySpeaker, reprocess);
    if (!collector.relabels.isEmpty())
        line.snapshot->relabels = collector.relabels;
    append(line, path);
}

QString kindWord(CallRosterHints::Kind kind)
{
    switch (kind) {
    case CallRosterHints::Kind::nameUnnamed: return u"nameUnnamed"_s;
    case CallRosterHints::Kind::mismatch: return u"mismatch"_s;
    case CallRosterHints::Kind::agrees: return u"agrees"_s;
    }
    return {};
}

void logClick(const QUuid &meetingID, const QString &action, const std::optional<CallRosterHints::Hint> &hint,
              const std::optional<QString> &result)
{
    Click click;
    click.action = action;
    if (hint) {
        click.speaker = hint->speakerID;
        click.voiceName = hint->currentName;
        click.suggested = hint->suggestedName;
        click.kind = kindWord(hint->kind);
    }
    click.result = result;
    Line line = lineOf(u"click"_s, meetingID);
    line.click = click;
    append(line, defaultURL());
}

void logRedistribution(const QUuid &meetingID, const Redistribution &redistribution)
{
    Line line = lineOf(u"redistribute"_s, meetingID);
    line.redistribution = redistribution;
    append(line, defaultURL());
}

} // namespace sayloom::TalkHintJournal
