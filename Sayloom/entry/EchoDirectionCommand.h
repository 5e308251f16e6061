#pragma once

#include "echo/NearEcho.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace sayloom {

class CommandChain;
class ProgramArguments;

// Row 7 of the chain, "--echo-direction <recording folder>… [--echo-window <seconds>]": for each
// recording folder one line on whether the other side's voice leaks into the microphone track
// ("mic.m4a" against "system.m4a"), over the whole recording or window by window. Reads only the
// two tracks; never opens the store; always ends with status 0.
void addEchoDirectionCommand(CommandChain &chain);

namespace EchoDirection {

// The folders named after the first "--echo-direction": arguments that neither begin with "--"
// nor read as a number.
QStringList folders(const ProgramArguments &arguments);
// The window length of "--echo-window" when it is a number above 0.
std::optional<double> windowLength(const ProgramArguments &arguments);
// An absolute path as it is, any other name inside the recordings root.
QString resolvedFolder(const QString &entry);
// The first 8 characters of the folder's last path component.
QString label(const QString &folder);

// The whole-recording line (no verdict: a track could not be read).
QString wholeLine(const QString &label, const std::optional<NearEcho::Verdict> &verdict);
// The window-mode line: the windows with an estimate, or "копии не видно".
QString windowLine(const QString &label, const QList<NearEcho::Span> &windows, const QList<NearEcho::Verdict> &verdicts);

} // namespace EchoDirection

} // namespace sayloom
