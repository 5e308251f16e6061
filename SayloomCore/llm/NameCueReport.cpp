#include "llm/NameCueReport.h"

#include "appstate/StoreLookups.h"
#include "foundation/UuidText.h"
#include "llm/NameCuePrompt.h"
#include "store/ModelContext.h"

#include <QSet>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom::NameCueReport {

namespace {

using FinalLabel = TalkHintReport::FinalLabel;
using Tally = TalkHintReport::Tally;

enum class Verdict { correct, wrong, open };

void count(Tally &tally, Verdict verdict)
{
    switch (verdict) {
    case Verdict::correct:
        ++tally.correct;
        break;
    case Verdict::wrong:
        ++tally.wrong;
        break;
    case Verdict::open:
        ++tally.open;
        break;
    }
}

QString percent(int part, int whole)
{
    if (whole == 0)
        return u"—"_s;
    return QString::number(qint64(std::round(double(part) / double(whole) * 100))) + u'%';
}

QString labelText(const FinalLabel &label)
{
    switch (label.kind) {
    case FinalLabel::Kind::named:
        return label.name;
    case FinalLabel::Kind::unnamed:
        return u"без имени"_s;
    case FinalLabel::Kind::owner:
        return u"владелец"_s;
    case FinalLabel::Kind::missing:
        break;
    }
    return u"нет данных"_s;
}

} // namespace

Report build(const QList<NameCueJournal::Line> &lines, const QHash<QUuid, Meeting> &meetings)
{
    QList<NameCueJournal::Line> ordered = lines;
    std::stable_sort(ordered.begin(), ordered.end(), [](const NameCueJournal::Line &a, const NameCueJournal::Line &b) {
        return a.at.secondsSince1970() < b.at.secondsSince1970();
    });
    Report report;
    QList<const NameCueJournal::Line *> counted;
    QSet<QUuid> countedMeetings;
    for (const NameCueJournal::Line &line : ordered) {
        if (!line.run)
            continue;
        ++report.runs;
        if (!line.run->parsed) {
            ++report.failed;
            continue;
        }
        if (countedMeetings.contains(line.meeting))
            continue;
        countedMeetings.insert(line.meeting);
        counted.append(&line);
    }
    report.meetings = int(counted.size());
    for (const double threshold : thresholds) {
        report.missedByThreshold.insert(threshold, 0);
        report.byThreshold.insert(threshold, {});
        report.sharedByThreshold.insert(threshold, {});
    }
    for (const NameCueJournal::Line *line : counted) {
        const auto found = meetings.constFind(line->meeting);
        const std::optional<Meeting> meeting = found == meetings.cend() ? std::nullopt : std::optional(*found);
        for (const NameCueJournal::Proposal &proposal : line->run->proposals) {
            ++report.voices;
            TalkHintJournal::VoiceSnap snap;
            snap.speaker = proposal.speaker;
            snap.name = proposal.speakerName;
            snap.isNamed = false;
            snap.speech = proposal.speech;
            snap.spans = proposal.spans;
            const FinalLabel final = TalkHintReport::finalLabel(meeting, snap);
            const bool named = final.kind == FinalLabel::Kind::named;
            if (named)
                ++report.namedLater;
            QString outcome;
            if (!proposal.suggested) {
                if (named) {
                    for (const double threshold : thresholds)
                        ++report.missedByThreshold[threshold];
                }
                outcome = u"предложения нет"_s;
            } else {
                Verdict verdict = Verdict::open;
                outcome = u"не решено"_s;
                if (final.kind == FinalLabel::Kind::owner) {
                    verdict = Verdict::wrong;
                    outcome = u"НЕВЕРНО"_s;
                } else if (named) {
                    const bool same = NameCuePrompt::sameName(final.name, *proposal.suggested);
                    verdict = same ? Verdict::correct : Verdict::wrong;
                    outcome = same ? u"верно"_s : u"НЕВЕРНО"_s;
                }
                for (const double threshold : thresholds) {
                    if (proposal.confidence >= threshold) {
                        count(report.byThreshold[threshold], verdict);
                        if (proposal.sharesNameWithRecognized)
                            count(report.sharedByThreshold[threshold], verdict);
                    } else if (named) {
                        ++report.missedByThreshold[threshold];
                    }
                }
            }
            report.rows.append({line->meeting, proposal.label, proposal.suggested, proposal.confidence,
                                proposal.sharesNameWithRecognized, final, outcome});
        }
    }
    return report;
}

QString format(const Report &report, bool verbose, const QHash<QUuid, QString> &titles, const QString &journalPath)
{
    QStringList lines;
    lines.append(u"Журнал «имена из разговора»: "_s + journalPath);
    lines.append(u"Прогонов: %1 (без ответа/не разобрано: %2); встреч учтено: %3; безымянных голосов: %4; из них потом "
                 u"названы пользователем: %5"_s.arg(report.runs)
                     .arg(report.failed)
                     .arg(report.meetings)
                     .arg(report.voices)
                     .arg(report.namedLater));
    lines.append(QString());
    lines.append(u"По порогу уверенности (точность — среди решённых; полнота — от названных пользователем):"_s);
    for (const double threshold : thresholds) {
        const Tally tally = report.byThreshold.value(threshold);
        const int decided = tally.correct + tally.wrong;
        lines.append(QString::asprintf("  ≥%.1f: предложено %d — верно %d, неверно %d, не решено %d; точность ", threshold,
                                       decided + tally.open, tally.correct, tally.wrong, tally.open)
                     + percent(tally.correct, decided) + u", полнота "_s + percent(tally.correct, report.namedLater)
                     + u", упущено "_s + QString::number(report.missedByThreshold.value(threshold)));
        const Tally shared = report.sharedByThreshold.value(threshold);
        const int sharedTotal = shared.correct + shared.wrong + shared.open;
        if (sharedTotal > 0)
            lines.append(u"        из них «тёзка узнанного в этой встрече» (кандидат в осколок): "_s + QString::number(sharedTotal)
                         + u" — верно "_s + QString::number(shared.correct) + u", неверно "_s + QString::number(shared.wrong)
                         + u", не решено "_s + QString::number(shared.open));
    }
    lines.append(QString());
    lines.append(u"«Не решено» = голос так и не назван (или встречи уже нет) — ни верно, ни неверно."_s);
    if (verbose) {
        lines.append(QString());
        lines.append(u"По голосам:"_s);
        std::optional<QUuid> previous;
        for (const Row &row : report.rows) {
            if (previous != row.meeting)
                lines.append(u"• "_s + titles.value(row.meeting) + u"  ["_s + uuidText(row.meeting).left(8) + u']');
            previous = row.meeting;
            QString proposal = u"→ —"_s;
            if (row.suggested)
                proposal = u"→ "_s + *row.suggested + QString::asprintf(" (%.2f)", row.confidence)
                           + (row.sharesNameWithRecognized ? u" [тёзка]"_s : QString());
            lines.append(u"   "_s + row.label + u' ' + proposal + u"; сейчас: "_s + labelText(row.final) + u"; "_s + row.outcome);
        }
    }
    return lines.join(u'\n');
}

QString render(bool verbose, ModelContext &context, const QString &journalPath)
{
    const QList<NameCueJournal::Line> lines = NameCueJournal::read(journalPath);
    if (lines.isEmpty())
        return u"Журнал «имена из разговора» пуст ("_s + journalPath
               + u"): строка пишется после расшифровки встречи с безымянными участниками при включённом тумблере "_s
                 u"(Настройки → Транскрипция → Эксперимент)."_s;
    QHash<QUuid, Meeting> meetings;
    QHash<QUuid, QString> titles;
    for (const NameCueJournal::Line &line : lines) {
        if (meetings.contains(line.meeting))
            continue;
        if (const std::optional<Meeting> meeting = StoreLookups::fetchMeeting(line.meeting, context)) {
            meetings.insert(line.meeting, *meeting);
            titles.insert(line.meeting, meeting->title());
        }
    }
    return format(build(lines, meetings), verbose, titles, journalPath);
}

} // namespace sayloom::NameCueReport
