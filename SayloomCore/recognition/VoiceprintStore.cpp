#include "recognition/VoiceprintStore.h"

#include "recognition/VoiceEmbedding.h"

#include <QtEndian>

#include <bit>

namespace sayloom::VoiceprintStore {

namespace {

constexpr qint32 marker = -1;
constexpr qint32 version = 2;
constexpr qint64 markedHeaderSize = 16;
constexpr qint64 idSize = 16;

void appendInt(QByteArray &out, qint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void appendFloats(QByteArray &out, const QList<float> &values)
{
    char bytes[4];
    for (float value : values) {
        qToLittleEndian(std::bit_cast<quint32>(value), bytes);
        out.append(bytes, 4);
    }
}

qint32 intAt(const QByteArray &data, qint64 offset)
{
    return qFromLittleEndian<qint32>(data.constData() + offset);
}

QList<float> floatsAt(const QByteArray &data, qint64 offset, qint64 count)
{
    QList<float> values;
    values.reserve(count);
    const char *in = data.constData() + offset;
    for (qint64 i = 0; i < count; ++i)
        values.append(std::bit_cast<float>(qFromLittleEndian<quint32>(in + 4 * i)));
    return values;
}

// The layout a blob states in its header, once checked against its size.
struct Layout {
    bool marked = false;
    qint64 count = 0;
    qint64 dimension = 0;
};

std::optional<Layout> layoutOf(const std::optional<QByteArray> &data)
{
    if (!data || data->size() < 8)
        return std::nullopt;
    const qint64 size = data->size();
    Layout layout;
    qint64 needed = 0;
    if (intAt(*data, 0) == marker) {
        if (size < markedHeaderSize)
            return std::nullopt;
        layout.marked = true;
        layout.count = intAt(*data, 8);
        layout.dimension = intAt(*data, 12);
        if (layout.count <= 0 || layout.dimension <= 0)
            return std::nullopt;
        // Both are below 2^31, so one print is below 2^34 bytes; the product is checked.
        qint64 printSize = idSize + 4 * layout.dimension;
        if (__builtin_mul_overflow(layout.count, printSize, &needed)
            || __builtin_add_overflow(needed, markedHeaderSize, &needed))
            return std::nullopt;
    } else {
        layout.count = intAt(*data, 0);
        layout.dimension = intAt(*data, 4);
        if (layout.count <= 0 || layout.dimension <= 0)
            return std::nullopt;
        if (__builtin_mul_overflow(layout.count, layout.dimension * 4, &needed)
            || __builtin_add_overflow(needed, qint64(8), &needed))
            return std::nullopt;
    }
    if (size < needed)
        return std::nullopt;
    return layout;
}

template <class T>
QList<T> trimmedToLimit(QList<T> list, int limit)
{
    qsizetype keep = std::max(limit, 0);
    if (list.size() > keep)
        list.remove(0, list.size() - keep);
    return list;
}

bool hasNearDuplicate(const QList<float> &embedding, const QList<QList<float>> &vectors)
{
    for (const QList<float> &existing : vectors) {
        if (existing.size() == embedding.size()
            && VoiceEmbedding::distance(existing, embedding) < nearDuplicateDistance)
            return true;
    }
    return false;
}

} // namespace

std::optional<QByteArray> encode(const QList<Voiceprint> &prints)
{
    QList<const Voiceprint *> kept;
    for (const Voiceprint &print : prints) {
        if (print.embedding.isEmpty())
            continue;
        if (!kept.isEmpty() && print.embedding.size() != kept.first()->embedding.size())
            continue;
        kept.append(&print);
    }
    if (kept.isEmpty())
        return std::nullopt;
    const qint32 dimension = qint32(kept.first()->embedding.size());
    QByteArray out;
    out.reserve(markedHeaderSize + kept.size() * (idSize + 4 * dimension));
    appendInt(out, marker);
    appendInt(out, version);
    appendInt(out, qint32(kept.size()));
    appendInt(out, dimension);
    for (const Voiceprint *print : kept) {
        if (print->meetingID)
            out.append(print->meetingID->toRfc4122());
        else
            out.append(QByteArray(idSize, '\0'));
        appendFloats(out, print->embedding);
    }
    return out;
}

QList<Voiceprint> decode(const std::optional<QByteArray> &data)
{
    std::optional<Layout> layout = layoutOf(data);
    if (!layout)
        return {};
    QList<Voiceprint> prints;
    prints.reserve(layout->count);
    if (layout->marked) {
        qint64 offset = markedHeaderSize;
        for (qint64 i = 0; i < layout->count; ++i) {
            QByteArray id = data->mid(offset, idSize);
            Voiceprint print;
            if (id.count('\0') != idSize)
                print.meetingID = QUuid::fromRfc4122(id);
            print.embedding = floatsAt(*data, offset + idSize, layout->dimension);
            prints.append(std::move(print));
            offset += idSize + 4 * layout->dimension;
        }
    } else {
        for (qint64 i = 0; i < layout->count; ++i)
            prints.append(Voiceprint{floatsAt(*data, 8 + i * 4 * layout->dimension, layout->dimension), std::nullopt});
    }
    return prints;
}

int count(const std::optional<QByteArray> &data)
{
    std::optional<Layout> layout = layoutOf(data);
    return layout ? int(layout->count) : 0;
}

QList<QList<float>> decodeVectors(const std::optional<QByteArray> &data)
{
    QList<QList<float>> vectors;
    for (Voiceprint &print : decode(data))
        vectors.append(std::move(print.embedding));
    return vectors;
}

std::optional<QByteArray> encodeLegacy(const QList<QList<float>> &vectors)
{
    QList<const QList<float> *> kept;
    for (const QList<float> &vector : vectors) {
        if (vector.isEmpty())
            continue;
        if (!kept.isEmpty() && vector.size() != kept.first()->size())
            continue;
        kept.append(&vector);
    }
    if (kept.isEmpty())
        return std::nullopt;
    QByteArray out;
    appendInt(out, qint32(kept.size()));
    appendInt(out, qint32(kept.first()->size()));
    for (const QList<float> *vector : kept)
        appendFloats(out, *vector);
    return out;
}

QList<Voiceprint> adding(const Voiceprint &print, const QList<Voiceprint> &list, int limit)
{
    if (print.embedding.isEmpty() || !print.meetingID)
        return list;
    QList<Voiceprint> result;
    result.reserve(list.size() + 1);
    for (const Voiceprint &existing : list) {
        if (existing.meetingID != print.meetingID)
            result.append(existing);
    }
    result.append(print);
    return trimmedToLimit(std::move(result), limit);
}

QList<Voiceprint> merging(const Voiceprint &print, const QList<Voiceprint> &list, int limit)
{
    if (print.embedding.isEmpty())
        return list;
    QList<QList<float>> vectors;
    vectors.reserve(list.size());
    for (const Voiceprint &existing : list)
        vectors.append(existing.embedding);
    QList<Voiceprint> result = list;
    if (!hasNearDuplicate(print.embedding, vectors))
        result.append(print);
    return trimmedToLimit(std::move(result), limit);
}

QList<QList<float>> mergingEmbedding(const QList<float> &embedding, const QList<QList<float>> &list, int limit)
{
    if (embedding.isEmpty())
        return list;
    QList<QList<float>> result = list;
    if (!hasNearDuplicate(embedding, list))
        result.append(embedding);
    return trimmedToLimit(std::move(result), limit);
}

} // namespace sayloom::VoiceprintStore
