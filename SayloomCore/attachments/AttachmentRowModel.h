#pragma once

#include "records/Attachment.h"

#include <QList>
#include <QString>

#include <optional>

namespace sayloom {

// What one material row shows and offers: its kind's symbol, its summary, its badges and its
// actions. The widget binds to this and paints; the store is changed only by the section.
namespace AttachmentRowModel {

enum class Action { open, reveal, edit, rename, remove };

struct MenuItem {
    Action action;
    QString title;
    bool destructive = false;
    bool dividerBefore = false;
    bool operator==(const MenuItem &) const = default;
};

enum class BadgeTone { secondary, orange };

struct StatusBadge {
    QString text;
    BadgeTone tone;
    bool operator==(const StatusBadge &) const = default;
};

inline const QString inheritedBadgeText = QStringLiteral("материал проекта");
inline const QString openTooltip = QStringLiteral("Открыть");
inline const QString menuTooltip = QStringLiteral("Действия с материалом");
inline const QString inheritedTooltip =
    QStringLiteral("Материал проекта — ассистент читает его и в этой встрече. Правится в карточке проекта.");

QString kindIcon(const Attachment &attachment);
// The kind's label with the text length (text kinds with text) or the file size (1 byte or more).
QString summary(const Attachment &attachment);
// None when the text was read.
std::optional<StatusBadge> statusBadge(Attachment::Extraction extraction);
// Open and reveal for every material; edit (text kinds up to 5 MiB), rename and delete for own ones.
QList<MenuItem> menuItems(const Attachment &attachment, bool isInherited);
QString accessibilityLabel(const Attachment &attachment, bool isInherited);

} // namespace AttachmentRowModel

} // namespace sayloom
