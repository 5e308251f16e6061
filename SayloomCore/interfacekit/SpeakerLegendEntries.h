#pragma once

#include "interfacekit/MeetingSpeakerColors.h"

#include <QList>
#include <QString>

#include <functional>

namespace sayloom {

class Speaker;

// The entries of the speaker legend and the candidate rows it chooses from as room shrinks: the
// full list, the list with the unnamed voices folded into one entry, then the first 5, 3 or 1
// entries followed by "+N".
namespace SpeakerLegendEntries {

struct Entry {
    QString id;
    SpeakerColor color;
    QString label;
    bool operator==(const Entry &) const = default;
};

struct Row {
    QList<Entry> entries;
    int hidden = 0;   // entries left out, shown as "+N"
    bool operator==(const Row &) const = default;
};

// Named (or the owner) participants: the first word of the name, with the first character of the
// second word and a full stop when another named participant shares the first word.
QList<Entry> namedEntries(const QList<Speaker> &participants, const MeetingSpeakerColors &colors);
QList<Entry> fullEntries(const QList<Speaker> &participants, const MeetingSpeakerColors &colors);
QList<Entry> compactEntries(const QList<Speaker> &participants, const MeetingSpeakerColors &colors);
// The candidate rows in order of preference.
QList<Row> candidates(const QList<Speaker> &participants, const MeetingSpeakerColors &colors);
// The first candidate whose width fits; the last one when none does; -1 without candidates.
int choose(const QList<Row> &rows, const std::function<double(const Row &)> &width, double available);
// Every participant's display name, in order, joined by ", ".
QString tooltip(const QList<Speaker> &participants);

} // namespace SpeakerLegendEntries

} // namespace sayloom
