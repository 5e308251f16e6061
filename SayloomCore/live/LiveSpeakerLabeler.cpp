#include "live/LiveSpeakerLabeler.h"

#include "roster/CallRosterHints.h"

#include <algorithm>
#include <cmath>

namespace sayloom::LiveSpeakerLabeler {

namespace {

constexpr double lookBack = 90.0;
constexpr double ignoredHead = 0.5;
constexpr double judgedTail = 0.3;
constexpr double namedShare = 0.6;
constexpr double crosstalkShare = 0.5;
constexpr double turnJoinGap = 0.8;
constexpr double minTurnSeconds = 1.0;
constexpr double onsetReach = 1.0;
constexpr double cutLead = 0.2;
constexpr double cutReach = 0.6;
constexpr double widthTolerance = 0.05;
constexpr double supportShare = 0.6;

using SoloPiece = CallRosterHints::SoloPiece;

bool hasLetterOrDigit(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

bool endsSentence(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.endsWith(u'.') || trimmed.endsWith(u'!') || trimmed.endsWith(u'?') || trimmed.endsWith(u'…');
}

std::optional<QString> participantName(const CallRoster &roster, const QString &key)
{
    const std::optional<CallRoster::Participant> participant = roster.participantForKey(key);
    if (!participant)
        return std::nullopt;
    return participant->name;
}

QList<SoloPiece> soloStretches(const CallRoster &roster, const std::optional<QString> &ownerName)
{
    return CallRosterHints::soloSpans(roster, ownerName, false);
}

struct BuildingTurn {
    Turn turn;
    double counted = 0;
};

} // namespace

std::optional<CallRoster> rosterWindow(const QList<LiveCueBuffer::Cue> &cues, std::optional<double> t0,
                                       const std::optional<QString> &ownerName, double start, double end)
{
    if (!t0 || !(start < end) || cues.isEmpty())
        return std::nullopt;
    QList<CallRoster::Cue> timed;
    const QString &firstSession = cues.first().session;
    const bool oneSession = std::all_of(cues.begin(), cues.end(),
                                        [&](const LiveCueBuffer::Cue &cue) { return cue.session == firstSession; });
    if (oneSession) {
        timed.reserve(cues.size());
        for (const LiveCueBuffer::Cue &cue : cues)
            timed.append(CallRoster::Cue{cue.host - *t0, cue.tiles});
    } else {
        QList<CallRoster::CueSession> sessions;
        QHash<QString, qsizetype> index;
        for (const LiveCueBuffer::Cue &cue : cues) {
            auto found = index.constFind(cue.session);
            qsizetype at = 0;
            if (found == index.constEnd()) {
                at = sessions.size();
                index.insert(cue.session, at);
                sessions.append(CallRoster::CueSession{cue.session, {}});
            } else {
                at = *found;
            }
            sessions[at].cues.append(CallRoster::Cue{cue.host - *t0, cue.tiles});
        }
        const CallRoster::JoinedSessions joined = CallRoster::joinSessions(sessions, ownerName);
        const auto *list = std::get_if<CallRoster::JoinedSessions::Joined>(&joined.value);
        if (!list)
            return std::nullopt;
        timed = list->cues;
    }

    const double from = start - lookBack;
    std::optional<QList<BridgeTile>> carried;
    QList<CallRoster::Cue> taken;
    for (const CallRoster::Cue &cue : std::as_const(timed)) {
        if (cue.offset < from) {
            carried = cue.tiles;
        } else if (cue.offset <= end) {
            taken.append(CallRoster::Cue{std::max(cue.offset, 0.0), cue.tiles});
        }
    }
    if (carried)
        taken.prepend(CallRoster::Cue{std::max(from, 0.0), *carried});
    return CallRoster::build(taken, QStringLiteral("live"), std::nullopt, end);
}

LiveSpeaker label(const QList<LiveCueBuffer::Cue> &cues, std::optional<double> t0,
                  const std::optional<QString> &ownerName, double start, double end)
{
    const std::optional<CallRoster> roster = rosterWindow(cues, t0, ownerName, start, end);
    if (!roster)
        return LiveSpeaker::unknown();
    const QList<SoloPiece> stretches = soloStretches(*roster, ownerName);
    const double s = std::max(start, std::min(end - judgedTail, start + ignoredHead));
    const double span = end - s;

    QHash<QString, double> totals;
    for (const SoloPiece &stretch : stretches) {
        const double overlap = std::min(end, stretch.end) - std::max(s, stretch.start);
        if (overlap > 0)
            totals[stretch.key] += overlap;
    }
    if (!totals.isEmpty()) {
        QList<std::pair<QString, double>> ordered;
        for (auto it = totals.cbegin(); it != totals.cend(); ++it)
            ordered.append({it.key(), it.value()});
        std::sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) {
            if (a.second != b.second)
                return a.second > b.second;
            return a.first < b.first;
        });
        if (ordered.first().second / span >= namedShare) {
            if (const std::optional<QString> name = participantName(*roster, ordered.first().first))
                return LiveSpeaker::named(*name);
        }
    }

    struct Event {
        double time;
        int step;
    };
    QList<Event> events;
    for (const CallRoster::Interval &interval : roster->intervals) {
        if (!interval.active)
            continue;
        const std::optional<CallRoster::Participant> participant = roster->participantForKey(interval.key);
        if (!participant || participant->local == true || !participant->name)
            continue;
        if (ownerName && CallRosterHints::namesMatch(*participant->name, *ownerName))
            continue;
        if (!(std::min(end, interval.end) > std::max(s, interval.start)))
            continue;
        events.append({interval.start, +1});
        events.append({interval.end, -1});
    }
    std::sort(events.begin(), events.end(), [](const Event &a, const Event &b) {
        if (a.time != b.time)
            return a.time < b.time;
        return a.step < b.step;
    });
    int counter = 0;
    double previous = s;
    double crosstalk = 0;
    for (const Event &event : std::as_const(events)) {
        const double clamped = std::clamp(event.time, s, end);
        if (counter >= 2)
            crosstalk += clamped - previous;
        counter += event.step;
        previous = clamped;
    }
    if (crosstalk / span >= crosstalkShare)
        return LiveSpeaker::several();
    return LiveSpeaker::unknown();
}

QList<Turn> turns(const CallRoster &roster, const std::optional<QString> &ownerName, double start, double end)
{
    QList<BuildingTurn> building;
    for (const SoloPiece &stretch : soloStretches(roster, ownerName)) {
        const double clippedStart = std::max(stretch.start, start);
        const double clippedEnd = std::min(stretch.end, end);
        if (!(clippedStart < clippedEnd))
            continue;
        const std::optional<QString> name = participantName(roster, stretch.key);
        if (!name)
            continue;
        const double length = clippedEnd - clippedStart;
        if (!building.isEmpty() && building.last().turn.name == *name
            && clippedStart - building.last().turn.end <= turnJoinGap) {
            building.last().turn.end = clippedEnd;
            building.last().counted += length;
            continue;
        }
        std::optional<double> onset;
        for (const CallRoster::Interval &interval : roster.intervals) {
            if (interval.key != stretch.key || !interval.active)
                continue;
            if (interval.start <= stretch.start + 0.000001 && !(interval.end < stretch.start))
                onset = onset ? std::min(*onset, interval.start) : interval.start;
        }
        double at = onset.value_or(stretch.start);
        at = std::max(at, clippedStart - onsetReach);
        at = std::max(at, start);
        building.append(BuildingTurn{Turn{*name, clippedStart, clippedEnd, at}, length});
    }
    QList<Turn> kept;
    for (const BuildingTurn &candidate : std::as_const(building)) {
        if (candidate.counted < minTurnSeconds)
            continue;
        if (!kept.isEmpty() && kept.last().name == candidate.turn.name)
            kept.last().end = candidate.turn.end;
        else
            kept.append(candidate.turn);
    }
    if (kept.size() < 2)
        return {};
    return kept;
}

qsizetype cutIndex(const QList<TranscriptSegment> &segments, double x)
{
    if (x <= segments.first().start)
        return 0;
    if (x >= segments.last().end)
        return segments.size();
    if (segments.size() == 1)
        return 1;
    struct Gap {
        qsizetype index;
        double mid;
        double width;
        bool mark;
    };
    QList<Gap> gaps;
    for (qsizetype i = 1; i < segments.size(); ++i) {
        gaps.append(Gap{i, (segments[i - 1].end + segments[i].start) / 2, segments[i].start - segments[i - 1].end,
                        endsSentence(segments[i - 1].text)});
    }
    QList<Gap> candidates;
    for (const Gap &gap : std::as_const(gaps)) {
        if (std::abs(gap.mid - x) <= cutReach)
            candidates.append(gap);
    }
    if (candidates.isEmpty()) {
        const Gap *closest = &gaps.first();
        for (const Gap &gap : std::as_const(gaps)) {
            if (std::abs(gap.mid - x) < std::abs(closest->mid - x))
                closest = &gap;
        }
        return closest->index;
    }
    Gap best = candidates.first();
    for (qsizetype i = 1; i < candidates.size(); ++i) {
        const Gap &candidate = candidates[i];
        bool replaces = false;
        if (candidate.mark == best.mark) {
            const double widthDifference = std::abs(candidate.width - best.width);
            if (widthDifference > widthTolerance)
                replaces = candidate.width > best.width;
            else
                replaces = std::abs(candidate.mid - x) < std::abs(best.mid - x);
        } else {
            replaces = candidate.mark;
        }
        if (replaces)
            best = candidate;
    }
    return best.index;
}

QList<Piece> split(const QList<TranscriptSegment> &segments, const QList<LiveCueBuffer::Cue> &cues,
                   std::optional<double> t0, const std::optional<QString> &ownerName, double start, double end)
{
    if (segments.isEmpty())
        return {};
    const std::optional<CallRoster> roster = rosterWindow(cues, t0, ownerName, start, end);
    if (!roster)
        return {};
    const QList<SoloPiece> stretches = soloStretches(*roster, ownerName);
    const QList<Turn> phraseTurns = turns(*roster, ownerName, start, end);
    if (phraseTurns.size() < 2)
        return {};

    QList<Piece> pieces;
    QList<TranscriptSegment> pending;
    qsizetype previousCut = 0;
    for (qsizetype t = 0; t < phraseTurns.size(); ++t) {
        qsizetype cut = segments.size();
        if (t + 1 < phraseTurns.size())
            cut = std::max(cutIndex(segments, phraseTurns[t + 1].onset - cutLead), previousCut);
        const qsizetype from = previousCut;
        previousCut = cut;
        if (cut <= from)
            continue;
        pending.append(segments.mid(from, cut - from));
        const bool meaningful = std::any_of(pending.begin(), pending.end(),
                                            [](const TranscriptSegment &s) { return hasLetterOrDigit(s.text); });
        const QString &name = phraseTurns[t].name;
        if (meaningful) {
            if (!pieces.isEmpty() && pieces.last().first == LiveSpeaker::named(name))
                pieces.last().second.append(pending);
            else
                pieces.append({LiveSpeaker::named(name), pending});
            pending.clear();
        } else if (!pieces.isEmpty()) {
            pieces.last().second.append(pending);
            pending.clear();
        }
    }

    for (Piece &piece : pieces) {
        if (!piece.first.isNamed() || piece.second.isEmpty())
            continue;
        const double lo = std::min(end - judgedTail, piece.second.first().start + cutLead);
        const double hi = std::min(end, std::max(piece.second.last().end + cutLead, lo + judgedTail));
        double support = 0;
        for (const SoloPiece &stretch : stretches) {
            if (participantName(*roster, stretch.key) != piece.first.name())
                continue;
            support += std::max(0.0, std::min(hi, stretch.end) - std::max(lo, stretch.start));
        }
        if (support / (hi - lo) < supportShare)
            piece.first = LiveSpeaker::unknown();
    }

    QList<Piece> merged;
    for (const Piece &piece : std::as_const(pieces)) {
        if (!merged.isEmpty() && merged.last().first == piece.first)
            merged.last().second.append(piece.second);
        else
            merged.append(piece);
    }
    const bool anyKnown = std::any_of(merged.begin(), merged.end(), [](const Piece &p) { return !p.first.isUnknown(); });
    if (merged.size() >= 2 && anyKnown)
        return merged;
    return {};
}

} // namespace sayloom::LiveSpeakerLabeler
