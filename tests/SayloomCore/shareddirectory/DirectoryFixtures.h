#pragma once

// Small builders shared by the team directory's tests: facts, logs and unit-length voices.

#include "shareddirectory/SharedDirectory.h"
#include "recognition/VoiceEmbedding.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cmath>

namespace sayloom::testing {

// Writes a file, making the folders on the way; false when it could not be written.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A unit vector at the given cosine distance from axis 0, leaning towards `axis`.
inline QList<float> leaning(double distance, int axis = 1, int dimension = 8)
{
    const double angle = std::acos(1.0 - distance);
    QList<float> vector(dimension, 0.0f);
    vector[0] = float(std::cos(angle));
    vector[axis] = float(std::sin(angle));
    return vector;
}

inline QList<float> axis(int index, int dimension = 8)
{
    QList<float> vector(dimension, 0.0f);
    vector[index] = 1.0f;
    return vector;
}

inline SharedDirectory::Fact printFact(const QUuid &record, const QList<float> &embedding, double at = 1000)
{
    return {.t = SharedDirectory::FactKind::voiceprint,
            .at = Date(at),
            .record = record,
            .emb = QString::fromLatin1(VoiceEmbedding::data(embedding).toBase64()),
            .hash = SharedDirectory::printHash(embedding)};
}

inline SharedDirectory::Fact aliasFact(const QUuid &record, const QString &label)
{
    return {.t = SharedDirectory::FactKind::alias, .at = Date(1000), .record = record, .label = label};
}

inline SharedDirectory::Fact pairFact(SharedDirectory::FactKind kind, const QUuid &a, const QUuid &b)
{
    return {.t = kind, .at = Date(1000), .a = a, .b = b};
}

inline SharedDirectory::Fact revokeFact(const QUuid &record, const std::optional<QString> &hash = std::nullopt)
{
    return {.t = SharedDirectory::FactKind::revoke, .at = Date(1000), .record = record, .hash = hash};
}

inline SharedDirectory::Fact profileFact(const QUuid &record, const std::optional<QString> &role)
{
    return {.t = SharedDirectory::FactKind::profile, .at = Date(1000), .record = record, .role = role};
}

} // namespace sayloom::testing
