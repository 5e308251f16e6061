#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace sayloom {

// A read-only view of a ZIP archive held whole in memory (office documents are ZIP packages of XML
// parts). The archive's own central directory is read by libarchive; entry names are only ever
// compared, never turned into paths. Every failure is "nothing": no errors, no messages.
class ZipArchive {
public:
    struct Entry {
        QString name;             // decoded as UTF-8 (ill-formed bytes become U+FFFD), in NFC
        qint64 uncompressedSize;  // as the archive declares it; -1 when it declares none
        int index;                // position in the archive's entry list
    };

    // The largest declared size of an entry that `extract` reads.
    static constexpr qint64 maxEntrySize = 64 * 1024 * 1024;
    // The size of the end-of-central-directory record: fewer bytes are never an archive.
    static constexpr qsizetype minimumArchiveBytes = 22;

    // None for fewer than 22 bytes; nothing else is tested here. The bytes are shared, not copied.
    static std::optional<ZipArchive> fromData(const QByteArray &data);
    static std::optional<ZipArchive> fromFile(const QString &path);

    // The entries in directory order; empty when the bytes hold no readable directory. A damaged
    // entry ends the list with the entries read before it.
    QList<Entry> entries() const;
    // The bytes of the first entry whose name equals `name` (canonically equivalent forms match);
    // none when there is none or its bytes cannot be read. A later entry of that name is never tried.
    std::optional<QByteArray> read(const QString &name) const;
    // The bytes of one entry: none when its declared size is missing or above `maxEntrySize`, or
    // when the bytes read differ in number from the declared size.
    std::optional<QByteArray> extract(const Entry &entry) const;
    // Reads the given entries in one pass over the archive, in directory order, handing each one's
    // bytes (none when they cannot be read) to `visit`. Cheaper than `extract` per entry.
    void extractEach(const QList<Entry> &wanted,
                     const std::function<void(const Entry &, const std::optional<QByteArray> &)> &visit) const;

    const QByteArray &data() const { return m_data; }

private:
    explicit ZipArchive(QByteArray data) : m_data(std::move(data)) {}
    QByteArray m_data;
};

} // namespace sayloom
