#pragma once

#include "attachments/AttachmentStore.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <optional>

namespace sayloom {

class ModelContext;

// What opens the note editor: a new note of an owner, or the text of one of its materials. Every
// request has an id of its own, so each one is a new presentation of the editor.
struct NoteEditorRequest {
    QUuid id;
    AttachmentStore::Owner owner;
    std::optional<QUuid> attachmentID;   // none for a new note
    QString name;
    QString text;

    static inline const QString deletedMessage = QStringLiteral("Материал удалён — изменения сохранить некуда.");

    static NoteEditorRequest newNote(AttachmentStore::Owner owner);
    // The material's name and text as they are now; none when its file cannot be read as text
    // (an editor opened empty would overwrite the note with nothing).
    static std::optional<NoteEditorRequest> editing(const Attachment &material, AttachmentStore::Owner owner);

    // Stores what the editor wrote: a new note, or the edited material renamed (when the name
    // changed) and then rewritten. Throws what went wrong (`AttachmentStore::Failure`, the fetch's
    // `StoreError`, or `deletedMessage` when the material is gone); a failed rename writes no text.
    static QCoro::Task<> save(NoteEditorRequest request, QString name, QString text, ModelContext *context);
};

} // namespace sayloom
