#include "attachments/NoteBackup.h"

#include "foundation/UuidText.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace sayloom::NoteBackup {

bool isNoteFile(const QString &fileName)
{
    static const QSet<QString> extensions = {
        u"md"_qs,   u"markdown"_qs, u"mdown"_qs, u"mdx"_qs,  u"txt"_qs,  u"text"_qs, u"log"_qs,  u"csv"_qs,
        u"tsv"_qs,  u"json"_qs,     u"yaml"_qs,  u"yml"_qs,  u"xml"_qs,  u"html"_qs, u"htm"_qs,  u"swift"_qs,
        u"py"_qs,   u"js"_qs,       u"ts"_qs,    u"sh"_qs,   u"sql"_qs,  u"ini"_qs,  u"conf"_qs, u"toml"_qs,
        u"srt"_qs,  u"vtt"_qs,
    };
    return extensions.contains(QFileInfo(fileName).suffix().toLower());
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
