#pragma once

#include "echo/EchoDedup.h"
#include "echo/NearEcho.h"
#include "speech/TranscriptSegment.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The microphone echo pass of the transcription run: removes the other side's words that the
// owner's ("Я") transcript repeats, but only inside windows where the words show echo and the
// audio of both tracks confirms it as echo of this room. Text settings: the re-timed preset of
// `EchoDedup::Params`; window settings: the standard `EchoDedup::DetectorParams`.
namespace sayloom::MicEchoPass {

struct Outcome {
    QList<TranscriptSegment> segments;   // the owner's lines after the pass
    std::optional<QString> report;       // one line for the run's diagnostic log
    bool micChanged = false;             // some word was removed
};

// The audio's verdict on the triggered windows, in window order: one verdict per window, or none
// when it cannot judge.
using Confirmation =
    std::function<QCoro::Task<std::optional<QList<NearEcho::Verdict>>>(QList<EchoDedup::WindowVerdict>)>;

// Never throws. A disabled pass, or one without lines on either side, returns the owner's lines
// unchanged without a report.
QCoro::Task<Outcome> run(QList<TranscriptSegment> owner, QList<TranscriptSegment> others, bool enabled,
                         Confirmation confirm);

// The confirmation the transcription run gives: `NearEcho::detect` over the windows' spans on the
// two track files with the default settings; none when there is no microphone track file.
Confirmation trackConfirmation(std::optional<QString> micPath, QString systemPath);

// The report of a gated result, with the removal applied or only counted.
QString report(const EchoDedup::GatedResult &result, bool applied);
// One window's description by its audio verdict.
QString windowReport(const EchoDedup::WindowVerdict &window, const NearEcho::Verdict &verdict);

} // namespace sayloom::MicEchoPass
