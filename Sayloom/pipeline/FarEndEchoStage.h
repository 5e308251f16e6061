#pragma once

#include "diarization/DiarizedSpan.h"
#include "echo/FarEcho.h"
#include "foundation/Date.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace sayloom {

class PipelineDiagnostics;

// The spans of the system track that only carry the owner's voice coming back from the far side,
// found by the far-end echo detector and dropped before the voices are grouped.
namespace FarEndEchoStage {

struct Outcome {
    QList<DiarizedSpan> spans;   // the spans that are not echo, in the diarizer's order
    int removed = 0;
};

// Applies a detection (or none) to the spans and writes the stage's line.
Outcome apply(const QList<DiarizedSpan> &spans, const std::optional<FarEcho::Detection> &detection, Date echoStart,
              PipelineDiagnostics &diagnostics);

// Asks the detector about the spans, with its default settings. Never fails: a track it cannot
// read gives no detection.
QCoro::Task<std::optional<FarEcho::Detection>> detect(QString micPath, QString systemPath, QList<DiarizedSpan> spans);

} // namespace FarEndEchoStage

} // namespace sayloom
