#pragma once

#include "records/Attachment.h"

#include <QList>
#include <QString>

namespace sayloom {

class CommandChain;

// Row 2, "--attachment-text <file> [--full]": the kind, outcome and text of any file (documents
// included), without the store. In its child mode (see `DocumentTextChild`) it prints the result
// as one JSON line instead, for the application that reads documents through it.
// Row 40, "--list-attachments": every attachment of the archive, newest first, with its kind, file,
// size, text state and owner. A store that cannot be read ends it with the reason and status 1.
void addAttachmentCommands(CommandChain &chain);

// The listing as the command prints it, for attachments already sorted newest first.
QString attachmentListingText(const QList<Attachment> &attachments);
// The report of "--attachment-text" for one file.
QString attachmentTextReport(const QString &path, bool full);

} // namespace sayloom
