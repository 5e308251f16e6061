#pragma once

#include <QString>

#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

namespace sayloom {

class AppState;
class Meeting;

// The save panels of one meeting's exports. Each opens a window-modal file dialog proposing the
// export's file name and returns it at once; cancelling writes and starts nothing.
namespace MeetingExportPanels {

// Shows a failure: a title and the system's explanation. Empty: a warning box on the parent.
using AlertPresenter = std::function<void(const QString &title, const QString &text)>;

// The Markdown document with the transcript, built before the panel opens (later edits do not
// reach the file); on confirmation written atomically in UTF-8, owner-only (the transcript is
// private). A failed write alerts "Не удалось сохранить файл" and leaves no partial file.
QFileDialog *saveMeetingMarkdownPanel(const Meeting &meeting, QWidget *parent, AlertPresenter alert = {});
// Hands the chosen place to the application state's one-file audio export.
QFileDialog *saveMeetingAudioPanel(const Meeting &meeting, AppState &state, QWidget *parent);

// Writes the text atomically, owner-only; the failure's description, or none when it was written.
std::optional<QString> writePrivateText(const QString &path, const QString &text);

inline const QString audioPanelMessage = QStringLiteral("Микрофон и звук собеседников будут сведены в один файл.");
inline const QString writeFailedTitle = QStringLiteral("Не удалось сохранить файл");

} // namespace MeetingExportPanels

} // namespace sayloom
