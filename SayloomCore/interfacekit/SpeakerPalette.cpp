#include "interfacekit/SpeakerPalette.h"

#include "editing/Graphemes.h"
#include "records/MeetingColorAssignment.h"
#include "records/Speaker.h"

namespace sayloom::SpeakerPalette {

Shade colorShade(int index)
{
    return {double(index) / double(count), 0.62, 0.85, 0.85};
}

int paletteIndex(const Speaker &speaker)
{
    return int(MeetingColorAssignment::paletteIndex(speaker.id(), speaker.colorIndex(), count));
}

QString initials(QStringView name)
{
    QList<QStringView> words;
    for (QStringView word : name.split(u' ', Qt::SkipEmptyParts))
        words.append(word);
    if (words.isEmpty())
        return QStringLiteral("?");
    QString result = graphemes(words[0]).value(0).toString();
    if (words.size() > 1) {
        const QStringView second = graphemes(words[1]).value(0);
        if (isLetterOrNumber(second) && !isNumber(second))
            result += second.toString();
    }
    return result.toUpper();
}

QString initials(const Speaker &speaker)
{
    return initials(speaker.name());
}

} // namespace sayloom::SpeakerPalette
