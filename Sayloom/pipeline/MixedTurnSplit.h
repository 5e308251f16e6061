#pragma once

#include "pipeline/OtherSideLines.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace sayloom {

class PipelineDiagnostics;
struct VoiceHooks;

// Lines of the other side that hold two voices: long lines are sampled with short voice embeddings,
// and a line where the voice changes is cut in two at a word boundary, or a line that sounds like
// another voice throughout is moved to that voice whole.
namespace MixedTurnSplit {

// One embedding per time range of the system track (absent or empty when none was produced).
using EmbeddingService =
    std::function<QCoro::Task<QList<std::optional<QList<float>>>>(QList<std::pair<double, double>>)>;

// The sampling windows of one line: none below 3.0 s; otherwise 1.5 s windows every 0.75 s while a
// window starts more than 0.2 s before the line's end, the last one ending with the line.
QList<std::pair<double, double>> windows(double start, double end);

// The lines with split lines replaced in place by their halves and relabelled lines moved, in
// input order. Fewer than two voices, or no line long enough, return the lines unchanged without
// any embedding request; the service is asked at most twice.
QCoro::Task<QList<OtherSideLines::VoiceLine>> run(QList<OtherSideLines::VoiceLine> lines,
                                                  QMap<QString, QList<float>> centroids, bool split, bool relabel,
                                                  const VoiceHooks &hooks, EmbeddingService embed,
                                                  PipelineDiagnostics &diagnostics);

} // namespace MixedTurnSplit

} // namespace sayloom
