#include "interfacekit/SpeakerLegendEntries.h"

#include "editing/Graphemes.h"
#include "foundation/UuidText.h"
#include "records/Speaker.h"

namespace sayloom::SpeakerLegendEntries {

namespace {

bool isNamed(const Speaker &speaker)
{
    return speaker.isNamed() || speaker.isLocalUser();
}

QStringList words(const QString &name)
{
    return name.split(u' ', Qt::SkipEmptyParts);
}

Entry ownEntry(const Speaker &speaker, const MeetingSpeakerColors &colors, const QString &label)
{
    return {uuidText(speaker.id()), colors.resolvedColor(speaker), label};
}

} // namespace

QList<Entry> namedEntries(const QList<Speaker> &participants, const MeetingSpeakerColors &colors)
{
    QList<Speaker> named;
    for (const Speaker &speaker : participants) {
        if (isNamed(speaker))
            named.append(speaker);
    }
    QList<QStringList> wordsOf;
    for (const Speaker &speaker : named)
        wordsOf.append(words(speaker.displayName()));
    QList<Entry> entries;
    for (qsizetype i = 0; i < named.size(); ++i) {
        const QStringList &own = wordsOf[i];
        const QString first = own.value(0);
        QString label = own.isEmpty() ? named[i].displayName() : first;
        if (own.size() > 1) {
            bool shared = false;
            for (qsizetype j = 0; j < named.size() && !shared; ++j)
                shared = j != i && wordsOf[j].value(0) == first;
            if (shared)
                label += u' ' + graphemes(own[1]).value(0).toString() + u'.';
        }
        entries.append(ownEntry(named[i], colors, label));
    }
    return entries;
}

QList<Entry> fullEntries(const QList<Speaker> &participants, const MeetingSpeakerColors &colors)
{
    QList<Entry> entries = namedEntries(participants, colors);
    for (const Speaker &speaker : participants) {
        if (!isNamed(speaker))
            entries.append(ownEntry(speaker, colors, speaker.displayName()));
    }
    return entries;
}

QList<Entry> compactEntries(const QList<Speaker> &participants, const MeetingSpeakerColors &colors)
{
    QList<Entry> entries = namedEntries(participants, colors);
    QList<Speaker> unnamed;
    for (const Speaker &speaker : participants) {
        if (!isNamed(speaker))
            unnamed.append(speaker);
    }
    if (!unnamed.isEmpty()) {
        const QString label = unnamed.size() == 1 ? unnamed[0].displayName()
                                                  : QStringLiteral("Безымянные · ") + QString::number(unnamed.size());
        entries.append({QStringLiteral("unnamed"), colors.resolvedColor(unnamed[0]), label});
    }
    return entries;
}

QList<Row> candidates(const QList<Speaker> &participants, const MeetingSpeakerColors &colors)
{
    QList<Row> rows{{fullEntries(participants, colors), 0}};
    int unnamedCount = 0;
    for (const Speaker &speaker : participants)
        unnamedCount += isNamed(speaker) ? 0 : 1;
    const QList<Entry> compact = compactEntries(participants, colors);
    if (unnamedCount >= 2)
        rows.append({compact, 0});
    const int n = int(compact.size());
    for (int k : {5, 3, 1}) {
        if (k < n)
            rows.append({compact.mid(0, k), n - k});
    }
    return rows;
}

int choose(const QList<Row> &rows, const std::function<double(const Row &)> &width, double available)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (width(rows[i]) <= available)
            return int(i);
    }
    return int(rows.size()) - 1;
}

QString tooltip(const QList<Speaker> &participants)
{
    QStringList names;
    for (const Speaker &speaker : participants)
        names.append(speaker.displayName());
    return names.join(QStringLiteral(", "));
}

} // namespace sayloom::SpeakerLegendEntries
