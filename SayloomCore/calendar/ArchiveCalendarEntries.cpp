#include "calendar/ArchiveCalendarEntries.h"

#include "foundation/UnicodeText.h"
#include "records/MeetingPhase.h"

#include <QCollator>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom {

QString ArchiveCalendarEntry::displayLabel(const std::optional<QString> &dominantApp) const
{
    if (placeholderPeople && !placeholderPeople->isEmpty() && dominantApp && *dominantApp == app)
        return *placeholderPeople;
    return label;
}

namespace ArchiveCalendarEntries {

namespace {

double nonNegativeLength(double seconds)
{
    return seconds > 0 ? seconds : 0.0;  // also 0 for a length that is not a number
}

} // namespace

QString importedAppName()
{
    return u"Импорт"_s;
}

ArchiveCalendarEntry entry(const ArchiveCalendarSource &source, bool titleIsDefault, bool isLive)
{
    ArchiveCalendarEntry result;
    result.id = source.id;

    using Flags = ArchiveCalendarEntry::Flags;
    if (source.interrupted)
        result.flags.insert(Flags::interrupted);
    if (source.imported)
        result.flags.insert(Flags::imported);
    if (!isLive) {
        const std::optional<MeetingPhase> phase = MeetingPhases::fromRawValue(source.phaseRaw);
        if (phase == MeetingPhase::recorded)
            result.flags.insert(Flags::unprocessed);
        else if (phase != MeetingPhase::done)
            result.flags.insert(Flags::processing);
    }

    result.app = source.sourceApp;
    if (result.app.isEmpty() && source.imported)
        result.app = importedAppName();

    const bool wantsPeople = titleIsDefault || source.title.trimmed().isEmpty();
    result.label = label(source.title, titleIsDefault, result.app, source.participantNames);
    result.start = source.start;
    result.recordedLength = nonNegativeLength(source.duration);
    result.isLive = isLive;
    if (source.projectColorIndices.size() == 1)
        result.colorIndex = source.projectColorIndices.first();
    if (wantsPeople)
        result.placeholderPeople = peopleLine(source.participantNames);
    return result;
}

QString label(const QString &title, bool titleIsDefault, const QString &app, const QStringList &participantNames)
{
    const QString trimmed = title.trimmed();
    if (!titleIsDefault && !trimmed.isEmpty())
        return trimmed;
    QStringList parts;
    if (!app.isEmpty())
        parts.append(app);
    const QString people = peopleLine(participantNames);
    if (!people.isEmpty())
        parts.append(people);
    if (parts.isEmpty())
        return u"Встреча"_s;
    return parts.join(u" · "_s);
}

QString peopleLine(const QStringList &participantNames, const QLocale &locale)
{
    // The collator of the "C" locale compares code units and ignores numbers and case.
    QCollator collator(locale.language() == QLocale::C ? QLocale(QLocale::Russian, QLocale::Russia) : locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QStringList sorted = participantNames;
    std::stable_sort(sorted.begin(), sorted.end(), [&collator](const QString &a, const QString &b) {
        const int order = collator.compare(a, b);
        return order != 0 ? order < 0 : plainStringLess(a, b);
    });
    return sorted.mid(0, 2).join(u", "_s);
}

std::optional<QString> dominantApp(const QList<ArchiveCalendarEntry> &entries)
{
    QHash<QString, int> counts;
    for (const ArchiveCalendarEntry &entry : entries) {
        if (!entry.app.isEmpty())
            ++counts[entry.app];
    }
    return mostCommonText(counts);
}

Date visibleEnd(Date start, bool isLive, Date now, double recordedLength)
{
    const Date floor = start.addingSeconds(minimumVisibleSeconds);
    if (isLive)
        return std::max(floor, now);
    return std::max(floor, start.addingSeconds(nonNegativeLength(recordedLength)));
}

bool intersects(Date start, bool isLive, const DateInterval &interval, Date now, double recordedLength)
{
    return start < interval.end && visibleEnd(start, isLive, now, recordedLength) > interval.start;
}

QString cleanSummaryLine(const QString &line)
{
    static const QString marks = u"#-*>•—–"_s;
    QString cleaned = trimmedOfSpaces(line);
    qsizetype marksEnd = 0;
    while (marksEnd < cleaned.size() && marks.contains(cleaned[marksEnd]))
        ++marksEnd;
    cleaned.remove(0, marksEnd);
    cleaned.remove(u"**"_s);
    cleaned.remove(u"__"_s);
    return trimmedOfSpaces(cleaned);
}

std::optional<QString> summaryLead(const QString &cleanedLine)
{
    static const QStringList leads = {u"кратко"_s, u"коротко"_s, u"резюме"_s, u"итог"_s,
                                      u"итоги"_s,  u"суть"_s,    u"summary"_s, u"tl;dr"_s};
    const qsizetype colon = cleanedLine.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    if (!leads.contains(trimmedOfSpaces(QStringView(cleanedLine).left(colon)).toLower()))
        return std::nullopt;
    return trimmedOfSpaces(QStringView(cleanedLine).mid(colon + 1));
}

std::optional<QString> summaryPreview(const std::optional<QString> &summary, int limit)
{
    if (!summary || summary->isEmpty())
        return std::nullopt;
    QStringList cleaned;
    for (const QString &line : summary->split(u'\n'))
        cleaned.append(cleanSummaryLine(line));

    QStringList candidates = cleaned;
    const auto firstFilled = std::find_if(cleaned.cbegin(), cleaned.cend(), [](const QString &line) {
        return !line.isEmpty();
    });
    if (firstFilled != cleaned.cend()) {
        if (const std::optional<QString> lead = summaryLead(*firstFilled)) {
            candidates = {*lead};
            for (auto line = firstFilled + 1; line != cleaned.cend() && !line->isEmpty(); ++line)
                candidates.append(*line);
        }
    }
    candidates.removeAll(QString());
    const QString preview = candidates.mid(0, 4).join(u' ');
    if (preview.isEmpty())
        return std::nullopt;
    const int characters = std::max(limit, 1);
    if (graphemeCount(preview) > characters)
        return leadingGraphemes(preview, characters - 1) + u'…';
    return preview;
}

} // namespace ArchiveCalendarEntries

} // namespace sayloom
