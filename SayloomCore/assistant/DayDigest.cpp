#include "assistant/DayDigest.h"

#include "assistant/MeetingAssistant.h"
#include "foundation/IcuDateText.h"
#include "foundation/Log.h"
#include "foundation/UnicodeText.h"
#include "foundation/UuidText.h"
#include "records/Records.h"
#include "store/ModelContext.h"

#include <algorithm>
#include <cmath>
#include <exception>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace DayDigest {

namespace {

std::optional<QString> transcriptExcerpt(const Meeting &meeting)
{
    QList<Utterance> lines = liveModels(meeting.utterances());
    std::stable_sort(lines.begin(), lines.end(), [](const Utterance &a, const Utterance &b) { return a.start() < b.start(); });
    QString excerpt;
    qsizetype length = 0;
    for (const Utterance &line : lines) {
        const std::optional<Speaker> speaker = line.speaker();
        QString piece = excerpt.isEmpty() ? QString() : u"\n"_s;
        piece += (speaker && speaker->isLive() ? speaker->name() : u"?"_s) + u": "_s
            + line.correctedText().value_or(line.text());
        excerpt += piece;
        length += graphemeCount(piece);
        if (length > excerptLimit)
            break;
    }
    if (excerpt.isEmpty())
        return std::nullopt;
    // Counted again whole: a piece may join the previous piece's last character into one.
    if (graphemeCount(excerpt) > excerptLimit)
        return leadingGraphemes(excerpt, excerptLimit) + u'…';
    return excerpt;
}

} // namespace

MeetingInput::MeetingInput(QString title, Date startedAt, double duration, QStringList participants,
                           std::optional<QString> summary, std::optional<QString> excerpt, bool busy)
    : title(std::move(title)), startedAt(startedAt), duration(duration), participants(std::move(participants)),
      summary(std::move(summary)), excerpt(std::move(excerpt)), busy(busy)
{
}

MeetingInput::MeetingInput(const Meeting &meeting, bool busy)
    : title(meeting.title()), startedAt(meeting.startedAt()), duration(meeting.duration()), busy(busy)
{
    participants = MeetingAssistant::participantNames(meeting);
    summary = trimmedNonEmpty(meeting.summary());
    if (!busy && !summary)
        excerpt = transcriptExcerpt(meeting);
}

std::optional<QList<Meeting>> dayMeetings(Date start, Date end, ModelContext &context)
{
    FetchDescriptor<Meeting> descriptor;
    descriptor.predicate = Predicate::greaterOrEqual(u"startedAt"_s, Value(start))
        && Predicate::less(u"startedAt"_s, Value(end))
        && Predicate::notEqual(u"processingState"_s, Value(u"recording"_s));
    descriptor.sortBy = {SortDescriptor{u"startedAt"_s, true}};
    try {
        return liveModels(context.fetch(descriptor));
    } catch (const std::exception &error) {
        Log::write(u"DayDigest", QString(u"reading the day's meetings failed: "_s + QString::fromUtf8(error.what())));
        return std::nullopt;
    }
}

QString signature(const QList<Meeting> &meetings, const QSet<QUuid> &busyMeetingIDs)
{
    QStringList entries;
    for (const Meeting &meeting : meetings) {
        QChar marker = u't';
        if (busyMeetingIDs.contains(meeting.id()))
            marker = u'b';
        else if (trimmedNonEmpty(meeting.summary()))
            marker = u's';
        entries.append(uuidText(meeting.id()) + u':' + marker);
    }
    entries.sort();
    return entries.join(u',');
}

QString prompt(const QList<MeetingInput> &inputs, const QString &dayLabel, const QTimeZone &zone)
{
    QString text = u"День: "_s + (dayLabel.isEmpty() ? u"—"_s : dayLabel) + u". Встреч: "_s
        + QString::number(inputs.size()) + u".\n"_s;
    for (const MeetingInput &input : inputs) {
        text += u"\n### "_s + icuPatternText(u"HH:mm"_s, input.startedAt, zone) + u" — "_s + input.title + u'\n';
        const qint64 minutes = MeetingAssistant::roundedMinutes(input.duration);
        if (minutes >= 1)
            text += u"Длительность: "_s + QString::number(minutes) + u" мин\n"_s;
        if (!input.participants.isEmpty())
            text += u"Участники: "_s + input.participants.join(u", "_s) + u'\n';
        if (input.busy)
            text += u"(встреча ещё обрабатывается — содержания пока нет)\n"_s;
        else if (input.summary)
            text += u"Саммари:\n"_s + *input.summary + u'\n';
        else if (input.excerpt)
            text += u"Саммари нет, начало транскрипта:\n"_s + *input.excerpt + u'\n';
        else
            text += u"(текста нет)\n"_s;
    }
    return text;
}

QString dayLabel(Date date, const QTimeZone &zone)
{
    return icuPatternText(u"d MMMM"_s, date, zone);
}

} // namespace DayDigest

namespace DayDigestPolicy {

bool isStale(const Input &input)
{
    if (!input.hasDigest)
        return false;
    if (!input.builtSignature)
        return true;
    return *input.builtSignature != input.currentSignature;
}

bool shouldAutoRun(const Input &input)
{
    if (!input.llmConfigured || input.running || input.meetingCount < minimumMeetings)
        return false;
    if (input.lastAutoAttempt && *input.lastAutoAttempt == input.currentSignature)
        return false;
    if (!input.hasDigest)
        return true;
    if (input.builtSignature && *input.builtSignature == input.currentSignature)
        return false;
    return !input.anyBusy;
}

} // namespace DayDigestPolicy

} // namespace sayloom
