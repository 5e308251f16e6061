#include "assistant/MeetingExporter.h"

#include "assistant/ExportFileName.h"
#include "calendar/CalendarContext.h"
#include "editing/RussianTexts.h"
#include "editing/UtteranceGroup.h"
#include "foundation/IcuDateText.h"
#include "foundation/UnicodeText.h"
#include "records/Records.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom::MeetingExporter {

namespace {

QString titleForFileName(const Meeting &meeting)
{
    const QString title = meeting.title().trimmed();
    return title.isEmpty() ? u"Встреча"_s : title;
}

// The longest extension the exports add, so that every name made from the base name fits.
const QString longestExtension = u".m4a"_s;

QString transcriptBody(const Meeting &meeting)
{
    QList<Utterance> lines = liveModels(meeting.utterances());
    std::stable_sort(lines.begin(), lines.end(), [](const Utterance &a, const Utterance &b) { return a.start() < b.start(); });
    QStringList entries;
    for (const UtteranceGroup &group : UtteranceGroup::paragraphs(lines))
        entries.append(group.markdownLine(true));
    return entries.join(u"\n\n"_s);
}

} // namespace

QString markdown(const Meeting &meeting, bool includeTranscript, const QLocale &locale, const QTimeZone &zone)
{
    QString head = u"# "_s + meeting.title() + u"\n\n"_s;
    head += u"- **Дата:** "_s
        + icuStyleText(IcuDateStyle::longStyle, IcuDateStyle::shortStyle, meeting.startedAt(), zone, locale.name().toLatin1())
        + u'\n';
    head += u"- **Длительность:** "_s + formatDuration(meeting.duration()) + u'\n';
    QStringList participants;
    for (const Speaker &speaker : meeting.speakers()) {
        const QString name = speaker.isLocalUser() ? u"Я"_s : speaker.name();
        if (!name.isEmpty())
            participants.append(name);
    }
    if (!participants.isEmpty())
        head += u"- **Участники:** "_s + participants.join(u", "_s) + u'\n';
    for (const QString &line : CalendarContext::markdownLines(meeting, zone))
        head += line + u'\n';

    QStringList blocks{head.chopped(1)};
    const QString summary = meeting.summary().value_or(QString()).trimmed();
    if (!summary.isEmpty())
        blocks.append(u"## Саммари\n\n"_s + normalizedSummary(summary));
    if (includeTranscript) {
        const QString body = transcriptBody(meeting);
        if (!body.isEmpty())
            blocks.append(u"## Транскрипт\n\n"_s + body);
    }
    return blocks.join(u"\n\n"_s) + u'\n';
}

QString baseName(const Meeting &meeting)
{
    return exportFileName(titleForFileName(meeting), meeting.startedAt(), longestExtension).chopped(longestExtension.size());
}

QString markdownFileName(const Meeting &meeting)
{
    return baseName(meeting) + u".md"_s;
}

QString audioFileName(const Meeting &meeting)
{
    return baseName(meeting) + longestExtension;
}

QString normalizedSummary(const QString &summary)
{
    static const QRegularExpression marker(u"^[—–\\-•*]\\s+"_s, QRegularExpression::UseUnicodePropertiesOption);
    const QStringList lines = summary.trimmed().split(u'\n');
    QStringList output;
    bool previousWasParagraph = false;
    for (const QString &line : lines) {
        const QString trimmed = trimmedOfSpaces(line);
        const QRegularExpressionMatch match = marker.match(trimmed);
        if (match.hasMatch()) {
            if (previousWasParagraph)
                output.append(QString());
            output.append(u"- "_s + trimmed.mid(match.capturedLength()));
            previousWasParagraph = false;
        } else {
            output.append(line);
            previousWasParagraph = !line.isEmpty();
        }
    }
    return output.join(u'\n');
}

} // namespace sayloom::MeetingExporter
