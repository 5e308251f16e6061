#include "attachments/NoteEditorRequest.h"

#include "foundation/Error.h"
#include "store/FetchDescriptor.h"
#include "store/ModelContext.h"

using namespace Qt::StringLiterals;

namespace sayloom {

NoteEditorRequest NoteEditorRequest::newNote(AttachmentStore::Owner owner)
{
    return NoteEditorRequest{QUuid::createUuid(), std::move(owner), std::nullopt, QString(), QString()};
}

std::optional<NoteEditorRequest> NoteEditorRequest::editing(const Attachment &material, AttachmentStore::Owner owner)
{
    std::optional<QString> text = AttachmentStore::noteText(material);
    if (!text)
        return std::nullopt;
    return NoteEditorRequest{QUuid::createUuid(), std::move(owner), material.id(), material.name(), std::move(*text)};
}

QCoro::Task<> NoteEditorRequest::save(NoteEditorRequest request, QString name, QString text, ModelContext *context)
{
    if (!request.attachmentID) {
        co_await AttachmentStore::addNote(name, text, request.owner, context);
        co_return;
    }
    FetchDescriptor<Attachment> descriptor;
    descriptor.predicate = Predicate::equal(u"id"_s, *request.attachmentID);
    descriptor.fetchLimit = 1;
    const QList<Attachment> found = context->fetch(descriptor);
    if (found.isEmpty())
        throw SimpleError(deletedMessage);
    const Attachment &material = found.first();
    if (name != material.name())
        AttachmentStore::rename(material, name, *context);
    co_await AttachmentStore::updateNote(material, text, context);
}

} // namespace sayloom
