// Building a roster from call-app cues and joining the cue sessions of one recording.

#include "roster/CallRoster.h"

#include "foundation/FiniteOrder.h"
#include "records/Speaker.h"
#include "roster/CallRosterHints.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

// Case-folded canonical decomposition without combining marks: "Ё" and "е" compare equal.
QString withoutCaseAndDiacritics(const QString &text)
{
    const QString decomposed = text.toCaseFolded().normalized(QString::NormalizationForm_D);
    QString result;
    result.reserve(decomposed.size());
    for (const QChar character : decomposed) {
        if (character.category() != QChar::Mark_NonSpacing && character.category() != QChar::Mark_SpacingCombining
            && character.category() != QChar::Mark_Enclosing)
            result += character;
    }
    return result;
}

bool speaking(const BridgeTile &tile)
{
    return tile.dominant || tile.active;
}

// What lies of the piece list outside (start, end).
QList<std::pair<double, double>> cutAway(const QList<std::pair<double, double>> &pieces, double start, double end)
{
    QList<std::pair<double, double>> left;
    for (const auto &[pieceStart, pieceEnd] : pieces) {
        if (start < pieceEnd && pieceStart < end) {
            if (pieceStart < start)
                left.append({pieceStart, start});
            if (end < pieceEnd)
                left.append({end, pieceEnd});
        } else {
            left.append({pieceStart, pieceEnd});
        }
    }
    return left;
}

bool showsTiles(const CallRoster::CueSession &session)
{
    return std::any_of(session.cues.cbegin(), session.cues.cend(),
                       [](const CallRoster::Cue &cue) { return !cue.tiles.isEmpty(); });
}

QString joinedKey(qsizetype session, const QString &key)
{
    return u"s"_s + QString::number(session) + u':' + key;
}

} // namespace

// ---- Building --------------------------------------------------------------------------------

bool CallRoster::namesEquivalent(const QString &a, const QString &b)
{
    return withoutCaseAndDiacritics(a) == withoutCaseAndDiacritics(b) || CallRosterHints::namesMatch(a, b);
}

std::optional<CallRoster> CallRoster::build(const QList<Cue> &cues, const QString &service,
                                            const std::optional<QString> &variant, double duration)
{
    QList<Cue> ordered;
    for (const Cue &cue : cues) {
        if (std::isfinite(cue.offset))
            ordered.append(cue);
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const Cue &a, const Cue &b) { return a.offset < b.offset; });
    if (!(duration > 0) || ordered.isEmpty())
        return std::nullopt;

    struct Stretch {
        double start = 0;
        bool dominant = false;
        bool active = false;
    };
    QStringList keys;
    QSet<QString> seen;
    QHash<QString, QString> latestName;
    QHash<QString, bool> latestLocal;
    QHash<QString, Stretch> open;
    QList<Interval> intervals;

    const auto close = [&](const QString &key, double end) {
        const auto found = open.constFind(key);
        if (found == open.cend())
            return;
        const Stretch stretch = *found;
        open.erase(found);
        const double start = std::max(stretch.start, 0.0);
        if (start < end)
            intervals.append(Interval{key, start, end, stretch.dominant, stretch.active});
    };

    for (const Cue &cue : std::as_const(ordered)) {
        const double at = cue.offset;
        const double end = std::min(at, duration);
        QSet<QString> present;
        for (const BridgeTile &tile : cue.tiles) {
            present.insert(tile.key);
            if (!seen.contains(tile.key)) {
                seen.insert(tile.key);
                keys.append(tile.key);
            }
            if (tile.name && !tile.name->isEmpty())
                latestName.insert(tile.key, *tile.name);
            if (tile.local)
                latestLocal.insert(tile.key, *tile.local);
            const auto current = open.constFind(tile.key);
            if (current != open.cend()
                && (!speaking(tile) || current->dominant != tile.dominant || current->active != tile.active))
                close(tile.key, end);
            if (speaking(tile) && !open.contains(tile.key))
                open.insert(tile.key, Stretch{at, tile.dominant, tile.active});
        }
        for (const QString &key : std::as_const(keys)) {
            if (open.contains(key) && !present.contains(key))
                close(key, end);
        }
    }
    for (const QString &key : std::as_const(keys))
        close(key, duration);

    QList<Participant> participants;
    for (const QString &key : std::as_const(keys)) {
        Participant participant{key, std::nullopt, std::nullopt};
        if (latestName.contains(key))
            participant.name = latestName.value(key);
        if (latestLocal.contains(key))
            participant.local = latestLocal.value(key);
        participants.append(participant);
    }
    foldTextKeys(participants, intervals);
    sortIntervals(intervals);
    if (intervals.isEmpty())
        return std::nullopt;

    CallRoster roster;
    roster.version = currentVersion;
    roster.service = service;
    roster.variant = variant;
    roster.participants = std::move(participants);
    roster.intervals = std::move(intervals);
    return roster;
}

void CallRoster::foldTextKeys(QList<Participant> &participants, QList<Interval> &intervals)
{
    QList<Participant> stable;
    for (const Participant &participant : std::as_const(participants)) {
        if (!isTextKey(participant.key))
            stable.append(participant);
    }
    QHash<QString, QString> redirected;
    QSet<QString> ambiguous;
    for (const Participant &participant : std::as_const(participants)) {
        if (!isTextKey(participant.key) || !participant.name)
            continue;
        QStringList candidates;
        for (const Participant &other : std::as_const(stable)) {
            if (other.name && namesEquivalent(*participant.name, *other.name))
                candidates.append(other.key);
        }
        if (candidates.size() == 1)
            redirected.insert(participant.key, candidates.first());
        else if (candidates.size() > 1)
            ambiguous.insert(participant.key);
    }
    intervals.removeIf([&](const Interval &interval) { return ambiguous.contains(interval.key); });
    if (redirected.isEmpty())
        return;

    QHash<QString, QList<std::pair<double, double>>> claimed;
    for (const Interval &interval : std::as_const(intervals)) {
        if (!isTextKey(interval.key) && interval.active)
            claimed[interval.key].append({interval.start, interval.end});
    }
    QList<Interval> ordered = intervals;
    sortIntervals(ordered);
    QList<Interval> folded;
    for (const Interval &interval : std::as_const(ordered)) {
        const auto target = redirected.constFind(interval.key);
        if (target == redirected.cend()) {
            folded.append(interval);
            continue;
        }
        QList<std::pair<double, double>> pieces{{interval.start, interval.end}};
        QList<std::pair<double, double>> &spans = claimed[*target];
        for (const auto &[start, end] : std::as_const(spans))
            pieces = cutAway(pieces, start, end);
        for (const auto &[start, end] : std::as_const(pieces)) {
            spans.append({start, end});
            folded.append(Interval{*target, start, end, interval.dominant, interval.active});
        }
    }
    intervals = std::move(folded);
    participants.removeIf([&](const Participant &participant) { return redirected.contains(participant.key); });
}

// ---- Cue sessions ----------------------------------------------------------------------------

void CallRoster::SessionSummary::absorb(const Cue &cue)
{
    for (const BridgeTile &tile : cue.tiles) {
        keys.insert(tile.key);
        if (tile.name && !tile.name->isEmpty())
            names.insert(*tile.name);
        if (tile.local == true)
            hasLocal = true;
    }
}

CallRoster::SessionSummary CallRoster::summarize(const QList<Cue> &cues)
{
    SessionSummary summary;
    for (const Cue &cue : cues)
        summary.absorb(cue);
    return summary;
}

bool CallRoster::sessionsAreSequential(const QList<CueSession> &sessions)
{
    if (sessions.size() <= 1)
        return true;
    for (qsizetype i = 0; i + 1 < sessions.size(); ++i) {
        const QList<Cue> &cues = sessions[i].cues;
        const QList<Cue> &next = sessions[i + 1].cues;
        if (cues.isEmpty() || next.isEmpty())
            return false;
        if (!cues.last().tiles.isEmpty() || !(cues.last().offset <= next.first().offset))
            return false;
    }
    return true;
}

bool CallRoster::isDiscardableSession(const SessionSummary &summary, const std::optional<QString> &ownerName,
                                      const QSet<QString> &sharedNames)
{
    if (summary.keys.size() != 1)
        return false;
    if (summary.hasLocal)
        return true;
    for (const QString &name : summary.names) {
        if (ownerName ? CallRosterHints::namesMatch(name, *ownerName) : sharedNames.contains(name))
            return true;
    }
    return false;
}

QSet<QString> CallRoster::discardedSessions(const QHash<QString, SessionSummary> &summaries,
                                            const std::optional<QString> &ownerName)
{
    static const QRegularExpression whitespace(u"\\s+"_s, QRegularExpression::UseUnicodePropertiesOption);
    const bool ownerUsed = ownerName && isMeaningfulSpeakerName(*ownerName)
                           && ownerName->split(whitespace, Qt::SkipEmptyParts).size() > 1;
    QSet<QString> sharedNames;
    if (!ownerUsed) {
        for (const SessionSummary &summary : summaries) {
            if (summary.keys.size() > 1)
                sharedNames.unite(summary.names);
        }
    }
    QSet<QString> discarded;
    for (auto it = summaries.cbegin(); it != summaries.cend(); ++it) {
        if (isDiscardableSession(*it, ownerUsed ? ownerName : std::nullopt, sharedNames))
            discarded.insert(it.key());
    }
    if (discarded.size() == summaries.size())
        return {};
    return discarded;
}

CallRoster::JoinedSessions CallRoster::joinSessions(const QList<CueSession> &sessions,
                                                    const std::optional<QString> &ownerName)
{
    QList<CueSession> kept;
    for (const CueSession &session : sessions) {
        if (showsTiles(session))
            kept.append(session);
    }
    const qsizetype considered = kept.size();
    // Every kept session has a cue. Sessions whose first cue has no finite offset go last.
    std::stable_sort(kept.begin(), kept.end(), [](const CueSession &a, const CueSession &b) {
        const double first = a.cues.first().offset;
        const double second = b.cues.first().offset;
        if (finiteFirstLess(first, second))
            return true;
        if (finiteFirstLess(second, first))
            return false;
        return a.id < b.id;
    });
    if (considered == 0)
        return JoinedSessions{JoinedSessions::None{}};

    if (!sessionsAreSequential(kept)) {
        QHash<QString, SessionSummary> summaries;
        for (const CueSession &session : std::as_const(kept))
            summaries.insert(session.id, summarize(session.cues));
        const QSet<QString> discarded = discardedSessions(summaries, ownerName);
        kept.removeIf([&](const CueSession &session) { return discarded.contains(session.id); });
    }
    if (kept.size() == 1)
        return JoinedSessions{JoinedSessions::Joined{kept.first().cues, {kept.first().id}}};
    if (!sessionsAreSequential(kept))
        return JoinedSessions{JoinedSessions::Overlapping{considered}};

    QHash<QString, QString> claims;   // name -> joined key
    QSet<QString> ambiguousNames;
    JoinedSessions::Joined joined;
    for (qsizetype index = 0; index < kept.size(); ++index) {
        const CueSession &session = kept[index];
        QHash<QString, QString> nameOfKey;
        for (const Cue &cue : session.cues) {
            for (const BridgeTile &tile : cue.tiles) {
                if (tile.name && !tile.name->isEmpty() && !nameOfKey.contains(tile.key))
                    nameOfKey.insert(tile.key, *tile.name);
            }
        }
        QHash<QString, int> carriers;
        for (const QString &name : std::as_const(nameOfKey))
            ++carriers[name];
        QHash<QString, QString> keyMap;
        for (auto it = nameOfKey.cbegin(); it != nameOfKey.cend(); ++it) {
            const QString &name = it.value();
            const QString fallback = joinedKey(index, it.key());
            if (carriers.value(name) == 1 && !ambiguousNames.contains(name)) {
                const auto claim = claims.constFind(name);
                if (claim != claims.cend()) {
                    keyMap.insert(it.key(), *claim);
                } else {
                    claims.insert(name, fallback);
                    keyMap.insert(it.key(), fallback);
                }
            } else {
                ambiguousNames.insert(name);
                keyMap.insert(it.key(), fallback);
            }
        }
        QList<Cue> cues = session.cues;
        if (index + 1 < kept.size() && cues.last().offset == kept[index + 1].cues.first().offset)
            cues.removeLast();
        for (Cue cue : std::as_const(cues)) {
            for (BridgeTile &tile : cue.tiles)
                tile.key = keyMap.value(tile.key, joinedKey(index, tile.key));
            joined.cues.append(cue);
        }
        joined.sessions.append(session.id);
    }
    return JoinedSessions{std::move(joined)};
}

} // namespace sayloom
