#include "meetingheader/MeetingPageOrderings.h"

#include "foundation/UuidText.h"
#include "interfacekit/SpeakerPalette.h"
#include "records/Speaker.h"
#include "records/Utterance.h"

#include <QLocale>

#include <limits>

namespace sayloom {

const QCollator &MeetingPageOrderings::nameCollator()
{
    static const QCollator collator = [] {
        QCollator made{QLocale(QLocale::Russian, QLocale::Russia)};
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator;
}

bool MeetingPageOrderings::nameBefore(const QString &a, const QString &b)
{
    return nameCollator().compare(a, b) < 0;
}

void MeetingPageOrderings::sortParticipantsForColours(QList<Speaker> &speakers, const QHash<QUuid, int> &firstAppearance)
{
    const auto holdsSlot = [](const Speaker &speaker) {
        return speaker.colorIndex() >= 0 && speaker.colorIndex() < qint64(SpeakerPalette::count);
    };
    std::stable_sort(speakers.begin(), speakers.end(), [&](const Speaker &a, const Speaker &b) {
        const bool aSlot = holdsSlot(a);
        const bool bSlot = holdsSlot(b);
        if (aSlot != bSlot)
            return aSlot;
        const int aPlace = firstAppearance.value(a.id(), std::numeric_limits<int>::max());
        const int bPlace = firstAppearance.value(b.id(), std::numeric_limits<int>::max());
        if (aPlace != bPlace)
            return aPlace < bPlace;
        return uuidText(a.id()) < uuidText(b.id());
    });
}

void MeetingPageOrderings::sortParticipantsByWords(QList<Speaker> &speakers, const QHash<QUuid, int> &words)
{
    std::stable_sort(speakers.begin(), speakers.end(), [&](const Speaker &a, const Speaker &b) {
        const int aWords = words.value(a.id(), 0);
        const int bWords = words.value(b.id(), 0);
        if (aWords != bWords)
            return aWords > bWords;
        return uuidText(a.id()) < uuidText(b.id());
    });
}

void MeetingPageOrderings::sortSpeakersByName(QList<Speaker> &speakers)
{
    std::stable_sort(speakers.begin(), speakers.end(),
                     [](const Speaker &a, const Speaker &b) { return nameBefore(a.name(), b.name()); });
}

void MeetingPageOrderings::sortLinesByStart(QList<Utterance> &lines)
{
    sortByDouble<Utterance>(lines, [](const Utterance &line) { return line.start(); });
}

void MeetingPageOrderings::sortLinesByLength(QList<Utterance> &lines)
{
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Utterance &a, const Utterance &b) { return a.end() - a.start() > b.end() - b.start(); });
}

void MeetingPageOrderings::sortIDs(QList<QUuid> &ids)
{
    std::stable_sort(ids.begin(), ids.end());
}

} // namespace sayloom
