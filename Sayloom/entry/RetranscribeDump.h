#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace sayloom {

class Meeting;

// A plain, stable text of one meeting's processing result, for comparing two runs of the same
// meeting with an ordinary diff: lists sorted, log timestamps and measured durations replaced by
// placeholders, lists inside log lines sorted.
namespace RetranscribeDump {

struct Participant {
    QString name;
    bool isNamed = false;
    bool isLocalUser = false;
    int voiceprintCount = 0;
    bool operator==(const Participant &) const = default;
};

struct Line {
    double start = 0;
    double end = 0;
    QString text;
    QString speaker;   // "?" without a live speaker
    bool speakerIsNamed = false;
    bool speakerIsLocalUser = false;
    std::optional<float> recognitionDistance;
    std::optional<QByteArray> embedding;
    bool operator==(const Line &) const = default;
};

struct Snapshot {
    QString processingState;
    bool micTrackTruncated = false;
    bool systemTrackTruncated = false;
    bool recordingInterrupted = false;
    bool hasSummary = false;
    QList<Line> lines;
    QList<Participant> participants;
    std::optional<QString> recognitionLog;
    bool operator==(const Snapshot &) const = default;

    static Snapshot of(const Meeting &meeting);
    // The dump, one line break after its last line.
    QString text() const;
};

// "—" for no bytes, else the first 6 bytes of the SHA-256 of the bytes in lower-case hex.
QString embeddingFingerprint(const std::optional<QByteArray> &embedding);
// One recognition log line made stable: "(<дата>)", "за <t>", sorted lists after "): " in the
// known-voices line or after "расстояния: ".
QString normalizedLogLine(const QString &line);

} // namespace RetranscribeDump

} // namespace sayloom
