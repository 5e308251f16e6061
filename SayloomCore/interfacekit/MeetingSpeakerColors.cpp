#include "interfacekit/MeetingSpeakerColors.h"

#include "foundation/UuidText.h"
#include "records/Speaker.h"

#include <QHashSeed>

#include <algorithm>

namespace sayloom {

MeetingSpeakerColors MeetingSpeakerColors::build(const QList<Speaker> &speakers)
{
    QList<MeetingColorAssignment::Input> inputs;
    inputs.reserve(speakers.size());
    for (const Speaker &speaker : speakers)
        inputs.append(MeetingColorAssignment::input(speaker, SpeakerPalette::count));
    MeetingSpeakerColors colors;
    colors.slots = MeetingColorAssignment::assign(inputs);

    QList<QPair<QString, QUuid>> ordered;
    for (auto it = colors.slots.cbegin(); it != colors.slots.cend(); ++it)
        ordered.append({uuidText(it.key()), it.key()});
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    size_t hash = QHashSeed::globalSeed();
    for (const auto &[text, id] : ordered)
        hash = qHashMulti(hash, id, MeetingColorAssignment::qHash(colors.slots.value(id)));
    colors.signature = hash;
    return colors;
}

std::optional<SpeakerColor> MeetingSpeakerColors::color(const std::optional<QUuid> &id) const
{
    if (!id)
        return std::nullopt;
    auto it = slots.constFind(*id);
    if (it == slots.cend())
        return std::nullopt;
    if (const auto *categorical = std::get_if<MeetingColorAssignment::Categorical>(&*it))
        return SpeakerColor{SpeakerColor::Kind::categorical, categorical->index};
    if (const auto *neutral = std::get_if<MeetingColorAssignment::Neutral>(&*it))
        return SpeakerColor{SpeakerColor::Kind::neutral, neutral->index};
    return std::nullopt;
}

SpeakerColor MeetingSpeakerColors::resolvedColor(const Speaker &speaker) const
{
    if (std::optional<SpeakerColor> assigned = color(speaker.id()))
        return *assigned;
    return SpeakerColor::palette(SpeakerPalette::paletteIndex(speaker));
}

SpeakerColor MeetingSpeakerColors::colorOf(const std::optional<Speaker> &speaker) const
{
    return speaker ? resolvedColor(*speaker) : SpeakerColor::secondary();
}

} // namespace sayloom
