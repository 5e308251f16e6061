#pragma once

#include "appstate/AppState.h"
#include "appstate/ScreenGrab.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sayloom {

// What the tray item shows for a state of the application: its texts, its dot and the rules of
// its menu entries. Pure functions of the mirrored state, so that the tray widget only applies
// them.
namespace StatusItemModel {

// The row of a running speech-model download.
struct ModelDownloadRow {
    QString name;
    int percent = 0;
    bool operator==(const ModelDownloadRow &) const = default;
};

// The row for a progress and the name of the model being fetched; none without either. A
// progress that is not a finite number counts as none; fractions are clamped to 0…1 and truncated
// to whole percent (0.999 is 99).
std::optional<ModelDownloadRow> downloadRow(std::optional<double> progress, const std::optional<QString> &name);
QString downloadRowTitle(const ModelDownloadRow &row);

// The tooltip: the first row of the status table that holds.
QString statusText(RecordingStatus status, bool processingActive, bool micFailed, bool systemFailed);

// The recording dot over the icon.
struct Dot {
    bool visible = false;
    bool warning = false;   // orange instead of red
    bool pulsing = false;
    bool operator==(const Dot &) const = default;
};
Dot dot(RecordingStatus status, bool micFailed, bool systemFailed, bool reduceMotion);

// The start/stop entry.
struct ToggleEntry {
    QString title;
    QString symbol;
    bool enabled = true;
};
ToggleEntry toggleEntry(RecordingStatus status);

// The import entry and its stop entry.
struct ImportEntries {
    QString title;
    bool enabled = true;
    bool stopVisible = false;
};
ImportEntries importEntries(bool importing);

// One screenshot entry per screen, in the screens' order.
struct CaptureEntry {
    quint32 displayID = 0;
    QString title;
    bool operator==(const CaptureEntry &) const = default;
};
QList<CaptureEntry> captureEntries(const QList<ScreenGrab::DisplayInfo> &screens);
// "<display id>·<name>" per screen: the entries are rebuilt only when this changes.
QStringList captureSignature(const QList<ScreenGrab::DisplayInfo> &screens);

} // namespace StatusItemModel

// The elapsed time of a recording: "MM:SS" below an hour, "H:MM:SS" from then on; seconds are
// truncated and negative ones count as 0.
QString formatRecordingElapsed(double seconds);

} // namespace sayloom
