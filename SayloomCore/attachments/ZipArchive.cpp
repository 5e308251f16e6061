#include "attachments/ZipArchive.h"

#include <QFile>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace sayloom {

namespace {

struct ArchiveCloser {
    void operator()(archive *handle) const { archive_read_free(handle); }
};
using ArchiveHandle = std::unique_ptr<archive, ArchiveCloser>;

ArchiveHandle openReader(const QByteArray &data)
{
    ArchiveHandle handle(archive_read_new());
    if (!handle)
        return {};
    archive_read_support_format_zip_seekable(handle.get());
    if (archive_read_open_memory(handle.get(), data.constData(), size_t(data.size())) != ARCHIVE_OK)
        return {};
    return handle;
}

QString entryName(archive_entry *entry)
{
    // The raw bytes of the name, decoded here so that ill-formed UTF-8 becomes U+FFFD instead of
    // depending on the process locale.
    const char *raw = archive_entry_pathname(entry);
    const char *utf8 = archive_entry_pathname_utf8(entry);
    const QString name = QString::fromUtf8(utf8 ? utf8 : (raw ? raw : ""));
    return name.normalized(QString::NormalizationForm_C);
}

// Reads the current entry's data: only when its declared size is known and within the cap, and
// only when exactly that many bytes come out.
std::optional<QByteArray> readCurrent(archive *handle, archive_entry *entry)
{
    if (!archive_entry_size_is_set(entry))
        return std::nullopt;
    const qint64 declared = archive_entry_size(entry);
    if (declared < 0 || declared > ZipArchive::maxEntrySize)
        return std::nullopt;
    QByteArray bytes(qsizetype(declared), Qt::Uninitialized);
    qint64 filled = 0;
    char overflow[1];
    for (;;) {
        char *target = filled < declared ? bytes.data() + filled : overflow;
        const size_t room = filled < declared ? size_t(declared - filled) : sizeof overflow;
        const la_ssize_t got = archive_read_data(handle, target, room);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        filled += got;
        if (filled > declared)
            return std::nullopt;
    }
    if (filled != declared)
        return std::nullopt;
    return bytes;
}

} // namespace

std::optional<ZipArchive> ZipArchive::fromData(const QByteArray &data)
{
    if (data.size() < minimumArchiveBytes)
        return std::nullopt;
    return ZipArchive(data);
}

std::optional<ZipArchive> ZipArchive::fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return fromData(bytes);
}

QList<ZipArchive::Entry> ZipArchive::entries() const
{
    QList<Entry> result;
    ArchiveHandle handle = openReader(m_data);
    if (!handle)
        return result;
    archive_entry *entry = nullptr;
    int index = 0;
    while (archive_read_next_header(handle.get(), &entry) == ARCHIVE_OK) {
        const qint64 size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
        result.append(Entry{entryName(entry), size, index++});
    }
    return result;
}

void ZipArchive::extractEach(const QList<Entry> &wanted,
                             const std::function<void(const Entry &, const std::optional<QByteArray> &)> &visit) const
{
    QHash<int, const Entry *> byIndex;
    for (const Entry &candidate : wanted)
        byIndex.insert(candidate.index, &candidate);
    if (byIndex.isEmpty())
        return;
    QSet<int> visited;
    ArchiveHandle handle = openReader(m_data);
    if (handle) {
        archive_entry *entry = nullptr;
        int index = 0;
        while (visited.size() < byIndex.size() && archive_read_next_header(handle.get(), &entry) == ARCHIVE_OK) {
            const auto found = byIndex.constFind(index++);
            if (found == byIndex.cend())
                continue;
            const Entry &target = **found;
            std::optional<QByteArray> bytes;
            if (target.uncompressedSize >= 0 && target.uncompressedSize <= maxEntrySize)
                bytes = readCurrent(handle.get(), entry);
            visited.insert(target.index);
            visit(target, bytes);
        }
    }
    for (const Entry &candidate : wanted) {
        if (!visited.contains(candidate.index)) {
            visited.insert(candidate.index);
            visit(candidate, std::nullopt);
        }
    }
}

std::optional<QByteArray> ZipArchive::extract(const Entry &entry) const
{
    std::optional<QByteArray> result;
    extractEach({entry}, [&](const Entry &, const std::optional<QByteArray> &bytes) { result = bytes; });
    return result;
}

std::optional<QByteArray> ZipArchive::read(const QString &name) const
{
    const QString wanted = name.normalized(QString::NormalizationForm_C);
    for (const Entry &entry : entries()) {
        if (entry.name == wanted)
            return extract(entry);
    }
    return std::nullopt;
}

} // namespace sayloom
