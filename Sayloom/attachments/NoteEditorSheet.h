#pragma once

#include "attachments/AttachmentStore.h"
#include "attachments/NoteEditorRequest.h"

#include <QCoroTask>
#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace sayloom {

class ModelContext;

// The window-modal sheet in which a Markdown note is written or a text material edited. It
// closes only once its save went through; a failed save leaves it open under the alert, so
// nothing typed is lost.
class NoteEditorSheet : public QDialog {
    Q_OBJECT
public:
    using Save = std::function<QCoro::Task<>(QString name, QString text)>;

    NoteEditorSheet(bool isNew, const QString &name, const QString &text, Save save, QWidget *parent = nullptr);

    // The editor for `request`, saved through `NoteEditorRequest::save`, opened window-modal on
    // `parent`'s window; it deletes itself once closed.
    static NoteEditorSheet *present(QWidget *parent, const NoteEditorRequest &request, ModelContext *context);
    // A new note of `owner`.
    static NoteEditorSheet *newNote(QWidget *parent, AttachmentStore::Owner owner, ModelContext *context);
    // The editor on an existing note or text material of `owner`; none, with an alert instead, when
    // its file cannot be read as text (an empty editor would overwrite it).
    static NoteEditorSheet *editing(QWidget *parent, const Attachment &attachment, AttachmentStore::Owner owner,
                                    ModelContext *context);
    // The request for editing `attachment`, or an alert on `parent` when it cannot be read as text.
    static std::optional<NoteEditorRequest> editRequest(QWidget *parent, const Attachment &attachment,
                                                        AttachmentStore::Owner owner);

    QString hintText() const;
    bool canSave() const;
    void setName(const QString &name);
    void setText(const QString &text);
    void save();

private:
    QCoro::Task<> runSave();
    void updateState();

    Save m_save;
    QLineEdit *m_name;
    QLabel *m_hint;
    QPlainTextEdit *m_text;
    QPushButton *m_saveButton;
    bool m_saving = false;
};

} // namespace sayloom
