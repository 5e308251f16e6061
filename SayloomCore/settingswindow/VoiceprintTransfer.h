#pragma once

#include "foundation/Date.h"
#include "recognition/VoiceprintExchange.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace sayloom {

class ModelContext;

// The two routines behind "Экспортировать…" and "Импортировать…" (the voiceprints pane and the
// "Файл" menu) without their panels: what the export writes and says, and what an import of a
// chosen file does to the archive and says.
namespace VoiceprintTransfer {

// A one-button alert the routine ends with.
struct Alert {
    enum class Style { warning, informational };
    Style style = Style::warning;
    QString title;
    QString text;
    bool operator==(const Alert &) const = default;
};

// A ready export: the file's bytes and what the save panel shows.
struct ExportPlan {
    QByteArray data;
    int peopleCount = 0;
    bool ownVoiceLeftOut = false;  // the owner is still named «Я», so their prints stay out
    QString suggestedFileName;
    QString panelMessage;
};

// The named people of the context at `now`: a plan, or the alert that ends the export before any
// panel (nobody to export, or the document could not be made).
std::variant<ExportPlan, Alert> prepareExport(ModelContext &context, Date now);
// Writes the plan to the chosen path: atomically, readable by the owner only (the file holds
// biometric data). None on success, else the alert.
std::optional<Alert> writeExport(const ExportPlan &plan, const QString &path);
QString exportPanelMessage(int peopleCount, bool ownVoiceLeftOut);

// Imports the file into the context and saves: `snapshot` (the store's backup) runs right before
// anything changes, only for a file that decoded. A failed save takes the import back out of the
// context and reports to the store's health record, so the refused import does not ride in with
// a later save. Always answers the alert to show.
Alert importFile(const QString &path, ModelContext &context, const std::function<void()> &snapshot);
QString importSummary(const VoiceprintExchange::ImportReport &report);

inline const QString helpText = QStringLiteral("Файл содержит биометрию — делитесь им только с доверенными людьми.");
inline const QString paneCaption = QStringLiteral(
    "Перенесите собранные отпечатки на другой компьютер, чтобы участников узнавали сразу. Файл — биометрия.");
inline const QString importPanelMessage = QStringLiteral("Выберите файл голосовых отпечатков Sayloom (.json).");

} // namespace VoiceprintTransfer

} // namespace sayloom
