#include "meetingheader/MeetingExportPanels.h"

#include "appstate/AppState.h"
#include "assistant/MeetingExporter.h"
#include "meetingaudio/AudioExport.h"
#include "records/Meeting.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace sayloom::MeetingExportPanels {

namespace {

QFileDialog *panel(QWidget *parent, const QString &fileName, const QStringList &filters)
{
    auto *dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::ShowDirsOnly, false);
    dialog->setNameFilters(filters);
    dialog->selectFile(fileName);
    return dialog;
}

} // namespace

std::optional<QString> writePrivateText(const QString &path, const QString &text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

QFileDialog *saveMeetingMarkdownPanel(const Meeting &meeting, QWidget *parent, AlertPresenter alert)
{
    const QString text = MeetingExporter::markdown(meeting, true);
    QFileDialog *dialog = panel(parent, MeetingExporter::markdownFileName(meeting),
                                {u"Markdown (*.md)"_s, u"Текст (*.txt)"_s});
    dialog->setDefaultSuffix(u"md"_s);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [text, parent, alert = std::move(alert)](const QString &path) {
        if (path.isEmpty())
            return;
        const std::optional<QString> failure = writePrivateText(path, text);
        if (!failure)
            return;
        if (alert) {
            alert(writeFailedTitle, *failure);
            return;
        }
        auto *box = new QMessageBox(QMessageBox::Warning, writeFailedTitle, writeFailedTitle, QMessageBox::Ok, parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setInformativeText(*failure);
        box->setWindowModality(Qt::WindowModal);
        box->open();
    });
    dialog->open();
    return dialog;
}

QFileDialog *saveMeetingAudioPanel(const Meeting &meeting, AppState &state, QWidget *parent)
{
    QFileDialog *dialog = panel(parent, MeetingExporter::audioFileName(meeting), {u"Аудио M4A (*.m4a)"_s});
    dialog->setDefaultSuffix(u"m4a"_s);
    // The panel has no message line of its own here: the message is its title.
    dialog->setWindowTitle(audioPanelMessage);
    QObject::connect(dialog, &QFileDialog::fileSelected, &state, [meeting, &state](const QString &path) {
        if (!path.isEmpty())
            AudioExport::exportAudio(state, meeting, path);
    });
    dialog->open();
    return dialog;
}

} // namespace sayloom::MeetingExportPanels
