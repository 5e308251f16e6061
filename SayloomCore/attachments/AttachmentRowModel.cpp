#include "attachments/AttachmentRowModel.h"

#include "attachments/AttachmentStore.h"
#include "attachments/AttachmentText.h"
#include "storage/ByteSizeText.h"

using namespace Qt::StringLiterals;

namespace sayloom::AttachmentRowModel {

namespace {

AttachmentText::Kind kindOf(const Attachment &attachment)
{
    return AttachmentText::kindFromExtension(attachment.fileExtension());
}

} // namespace

QString kindIcon(const Attachment &attachment)
{
    return AttachmentText::symbolName(kindOf(attachment));
}

QString summary(const Attachment &attachment)
{
    const AttachmentText::Kind kind = kindOf(attachment);
    QString text = AttachmentText::displayName(kind);
    if (AttachmentText::isEditableText(kind) && attachment.textChars() > 0)
        text += u" · "_s + ByteSizeText::characterCount(attachment.textChars());
    else if (attachment.byteSize() >= 1)
        text += u" · "_s + ByteSizeText::format(attachment.byteSize());
    return text;
}

std::optional<StatusBadge> statusBadge(Attachment::Extraction extraction)
{
    switch (extraction) {
    case Attachment::Extraction::ok:
        return std::nullopt;
    case Attachment::Extraction::empty:
        return StatusBadge{u"без текста"_s, BadgeTone::secondary};
    case Attachment::Extraction::unsupported:
        return StatusBadge{u"не читается"_s, BadgeTone::orange};
    case Attachment::Extraction::failed:
        return StatusBadge{u"файл не найден"_s, BadgeTone::orange};
    case Attachment::Extraction::skipped:
        return StatusBadge{u"разбор документов выключен"_s, BadgeTone::secondary};
    }
    return std::nullopt;
}

QList<MenuItem> menuItems(const Attachment &attachment, bool isInherited)
{
    QList<MenuItem> items{{Action::open, u"Открыть"_s}, {Action::reveal, u"Показать в файловом менеджере"_s}};
    if (isInherited)
        return items;
    if (AttachmentText::isEditableText(kindOf(attachment)) && attachment.byteSize() <= AttachmentStore::maxNoteBytes)
        items.append({Action::edit, u"Изменить текст…"_s});
    items.append({Action::rename, u"Переименовать…"_s});
    items.append({Action::remove, u"Удалить"_s, true, true});
    return items;
}

QString accessibilityLabel(const Attachment &attachment, bool isInherited)
{
    return attachment.name() + (isInherited ? u", материал проекта, "_s : u", "_s) + summary(attachment);
}

} // namespace sayloom::AttachmentRowModel
