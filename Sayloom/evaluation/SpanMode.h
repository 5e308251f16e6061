#pragma once

#include "entry/DiarizationCommands.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace sayloom {

// The diarizer an evaluation command is asked to use ("--diarizer").
using EvalDiarizer = DiarizerChoice;

// The diarizer set-up that made a meeting's spans. Spans of different set-ups give numbers that
// cannot be compared, so every span file records its set-up as a short source tag.
class SpanMode {
public:
    enum class Kind { nemotron, offline, carried, fresh };

    SpanMode() : SpanMode(Kind::carried, {}, {}) {}

    static SpanMode nemotron(QString preset, QString weights) { return SpanMode(Kind::nemotron, std::move(preset), std::move(weights)); }
    static SpanMode offline(QString revision) { return SpanMode(Kind::offline, std::move(revision), {}); }
    static SpanMode carried() { return SpanMode(Kind::carried, {}, {}); }
    static SpanMode fresh() { return SpanMode(Kind::fresh, {}, {}); }

    Kind kind() const { return m_kind; }
    // nemotron: the preset; offline: the revision label.
    const QString &first() const { return m_first; }
    // nemotron: the weights tag.
    const QString &second() const { return m_second; }

    // "nemotron:<preset>:<weights>", "offline:<revision>", "fresh"; none for carried.
    std::optional<QString> sourceTag() const;
    // The inverse of `sourceTag`; a tag of no known form is carried.
    static SpanMode parse(const std::optional<QString> &tag);
    QString label() const;

    // The offline mode of the models the program ships: the first 12 characters of the trimmed
    // revision marker in the offline model folder ("unknown" without one), followed by "+g" and
    // the scale that the offline service applies to its embeddings.
    static SpanMode currentOffline();
    // The same for an explicit model folder (none: no folder).
    static SpanMode offlineOfFolder(const std::optional<QString> &folder);
    // The revision marker our converter writes into the offline model folder.
    static inline const QString revisionMarkerFileName = QStringLiteral(".sayloom-revision");

    // The mode a run of the diarizer makes: nemotron with the program's preset and weights,
    // offline with `currentOffline`, pyannote carried (fresh with `fresh`).
    static SpanMode requested(EvalDiarizer diarizer, bool fresh);

    bool operator==(const SpanMode &) const = default;

private:
    SpanMode(Kind kind, QString first, QString second) : m_kind(kind), m_first(std::move(first)), m_second(std::move(second)) {}

    Kind m_kind;
    QString m_first;
    QString m_second;
};

size_t qHash(const SpanMode &mode, size_t seed = 0);

namespace EvalHarness {

// "", "-nemotron", "-offline".
QString fileSuffix(EvalDiarizer diarizer);
QString diarizerName(EvalDiarizer diarizer);

// Whether a file name is a span file of a corpus folder ("spans-….json").
bool isSpanFileName(const QString &name);
// The diarizer of the spans already in the folder: the first span file in name order decides
// (an unreadable one, or none, means pyannote).
EvalDiarizer detectCorpusDiarizer(const QString &folder);

// The report of the modes of loaded spans, one per meeting: none for no mode, "Спаны: <label>."
// for one, the mixture warning for several.
std::optional<QString> spanModesReport(const QList<SpanMode> &modes);
// Writes that report, when there is one, on standard error.
void reportSpanModes(const QList<SpanMode> &modes);

} // namespace EvalHarness

} // namespace sayloom
