#include "records/MeetingColorAssignment.h"

#include "foundation/UuidText.h"
#include "records/Speaker.h"

#include <cmath>

namespace sayloom::MeetingColorAssignment {

double hueDistance(double a, double b)
{
    double d = std::fabs(a - b);
    double f = d - std::trunc(d);
    return (1.0 - f < f) ? 1.0 - f : f;
}

namespace {

double targetHue(const Input &input)
{
    if (input.paletteCount < 1)
        return 0.0;
    qint64 r = input.paletteIndex % input.paletteCount;   // no overflow: the divisor is positive
    if (r < 0)
        r += input.paletteCount;
    return double(r) / double(input.paletteCount);
}

} // namespace

QHash<QUuid, Slot> assign(const QList<Input> &inputs)
{
    QHash<QUuid, Slot> result;
    std::array<bool, categoricalHues.size()> taken{};
    int freeCount = int(categoricalHues.size());
    int neutralCounter = 0;
    for (const Input &input : inputs) {
        if (result.contains(input.id))
            continue;
        if (input.isUnknown) {
            result.insert(input.id, Neutral{neutralCounter % neutralShadeCount});
            ++neutralCounter;
            continue;
        }
        if (freeCount == 0) {
            result.insert(input.id, Own{});
            continue;
        }
        double target = targetHue(input);
        int best = -1;
        double bestDistance = 0;
        for (int k = 0; k < int(categoricalHues.size()); ++k) {
            if (taken[size_t(k)])
                continue;
            double distance = hueDistance(target, categoricalHues[size_t(k)]);
            if (best < 0 || distance < bestDistance) {
                best = k;
                bestDistance = distance;
            }
        }
        taken[size_t(best)] = true;
        --freeCount;
        result.insert(input.id, Categorical{best});
    }
    return result;
}

size_t qHash(const Slot &slot, size_t seed)
{
    int payload = 0;
    if (const Categorical *categorical = std::get_if<Categorical>(&slot))
        payload = categorical->index;
    else if (const Neutral *neutral = std::get_if<Neutral>(&slot))
        payload = neutral->index;
    return qHashMulti(seed, int(slot.index()), payload);
}

quint64 stableHash(const QUuid &id)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    for (char byte : uuidText(id).toUtf8()) {
        hash ^= quint64(quint8(byte));
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

qint64 paletteIndex(const QUuid &id, qint64 colorIndex, qint64 paletteCount)
{
    if (paletteCount < 1)
        return 0;
    if (colorIndex >= 0 && colorIndex < paletteCount)
        return colorIndex;
    return qint64(stableHash(id) % quint64(paletteCount));
}

Input input(const Speaker &speaker, qint64 paletteCount)
{
    QUuid id = speaker.id();
    return Input{id, paletteIndex(id, speaker.colorIndex(), paletteCount), paletteCount,
                 !speaker.isLocalUser() && !speaker.isNamed()};
}

} // namespace sayloom::MeetingColorAssignment
