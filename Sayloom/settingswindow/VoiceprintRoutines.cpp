#include "settingswindow/VoiceprintRoutines.h"

#include "storage/PersistenceController.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace sayloom::VoiceprintRoutines {

namespace {

const QString jsonFilter = u"JSON (*.json)"_s;

} // namespace

Interaction desktopInteraction()
{
    Interaction interaction;
    interaction.chooseSavePath = [](const QString &suggestedName, const QString &message) {
        QFileDialog dialog(nullptr, QString(), QDir::home().filePath(suggestedName), jsonFilter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(u"json"_s);
        dialog.setLabelText(QFileDialog::FileName, u"Имя файла:"_s);
        dialog.setToolTip(message);
        dialog.setWindowTitle(message.section(u'\n', 0, 0));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().first();
    };
    interaction.chooseOpenPath = [](const QString &message) {
        return QFileDialog::getOpenFileName(nullptr, message, QDir::homePath(), jsonFilter);
    };
    interaction.showAlert = [](const VoiceprintTransfer::Alert &alert) {
        QMessageBox box(alert.style == VoiceprintTransfer::Alert::Style::warning ? QMessageBox::Warning
                                                                                 : QMessageBox::Information,
                        u"Sayloom"_s, alert.title, QMessageBox::Ok);
        box.setInformativeText(alert.text);
        box.exec();
    };
    interaction.snapshot = [] { PersistenceController::shared().snapshotNow(); };
    return interaction;
}

void exportToFile(ModelContext &context, const Interaction &interaction)
{
    const auto prepared = VoiceprintTransfer::prepareExport(context, Date::now());
    if (const auto *alert = std::get_if<VoiceprintTransfer::Alert>(&prepared)) {
        interaction.showAlert(*alert);
        return;
    }
    const auto &plan = std::get<VoiceprintTransfer::ExportPlan>(prepared);
    const QString path = interaction.chooseSavePath(plan.suggestedFileName, plan.panelMessage);
    if (path.isEmpty())
        return;
    if (const auto failed = VoiceprintTransfer::writeExport(plan, path))
        interaction.showAlert(*failed);
}

void importFromFile(ModelContext &context, const Interaction &interaction)
{
    const QString path = interaction.chooseOpenPath(VoiceprintTransfer::importPanelMessage);
    if (path.isEmpty())
        return;
    interaction.showAlert(VoiceprintTransfer::importFile(path, context, interaction.snapshot));
}

} // namespace sayloom::VoiceprintRoutines
