#include "attachments/NoteBackup.h"

#include "attachments/AttachmentText.h"

#include "foundation/UuidText.h"

#include <QFileInfo>

#include <algorithm>

namespace sayloom::NoteBackup {

bool isNoteFile(const QString &fileName)
{
    // A note is what the materials call Markdown or plain text, by the text after the last dot.
    const AttachmentText::Kind kind = AttachmentText::kindFromExtension(QFileInfo(fileName).suffix());
    return kind == AttachmentText::Kind::markdown || kind == AttachmentText::Kind::plainText;
}

Plan plan(const QList<Candidate> &candidates, qint64 maxFileBytes, qint64 budgetBytes)
{
    QList<Candidate> sorted = candidates;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Candidate &a, const Candidate &b) {
        if (a.byteSize != b.byteSize)
            return a.byteSize < b.byteSize;
        return uuidText(a.id) < uuidText(b.id);
    });
    Plan result;
    qint64 remaining = budgetBytes;
    for (const Candidate &candidate : sorted) {
        if (!isNoteFile(candidate.fileName))
            continue;
        if (candidate.byteSize > maxFileBytes) {
            result.skippedTooBig.append(candidate);
        } else if (candidate.byteSize > remaining) {
            result.skippedOverBudget.append(candidate);
        } else {
            result.take.append(candidate);
            remaining -= candidate.byteSize;
        }
    }
    return result;
}

Measured measure(const QList<Candidate> &candidates, const std::function<std::optional<qint64>(const Candidate &)> &currentSize)
{
    Measured result;
    for (const Candidate &candidate : candidates) {
        if (std::optional<qint64> size = currentSize(candidate))
            result.sized.append({candidate, *size});
        else
            result.unsized.append(candidate);
    }
    std::stable_sort(result.sized.begin(), result.sized.end(), [](const auto &a, const auto &b) {
        if (a.second != b.second)
            return a.second < b.second;
        return uuidText(a.first.id) < uuidText(b.first.id);
    });
    return result;
}

} // namespace sayloom::NoteBackup
