#include "ZipFixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <stdexcept>

namespace sayloom::testing {

namespace {

la_ssize_t appendToBuffer(archive *, void *buffer, const void *data, size_t size)
{
    static_cast<QByteArray *>(buffer)->append(static_cast<const char *>(data), qsizetype(size));
    return la_ssize_t(size);
}

QByteArray rawDeflate(const QByteArray &input)
{
    z_stream stream {};
    if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    QByteArray output(qsizetype(deflateBound(&stream, uLong(input.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    stream.avail_in = uInt(input.size());
    stream.next_out = reinterpret_cast<Bytef *>(output.data());
    stream.avail_out = uInt(output.size());
    deflate(&stream, Z_FINISH);
    output.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return output;
}

void put16(QByteArray &out, quint32 value)
{
    out.append(char(value & 0xff)).append(char((value >> 8) & 0xff));
}

void put32(QByteArray &out, quint32 value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

} // namespace

QByteArray zipPackage(const QList<ZipPart> &parts)
{
    QByteArray result;
    archive *writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_open(writer, &result, nullptr, appendToBuffer, nullptr);
    for (const ZipPart &part : parts) {
        archive_entry *entry = archive_entry_new();
        const QByteArray name = part.name.toUtf8();
        archive_entry_set_pathname_utf8(entry, name.constData());
        archive_entry_set_size(entry, part.bytes.size());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_write_header(writer, entry);
        archive_write_data(writer, part.bytes.constData(), size_t(part.bytes.size()));
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    return result;
}

QByteArray rawZip(const QList<RawZipEntry> &entries, int repeatFirstInDirectory)
{
    QByteArray out;
    struct Placed {
        QByteArray name;
        quint32 offset, crc, compressed, declared;
    };
    QList<Placed> placed;
    for (const RawZipEntry &entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        const QByteArray deflated = rawDeflate(entry.content);
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(entry.content.constData()),
                                          uInt(entry.content.size())));
        const quint32 declared = quint32(entry.declaredSize >= 0 ? entry.declaredSize : entry.content.size());
        Placed here{name, quint32(out.size()), crc, quint32(deflated.size()), declared};
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0x0800);
        put16(out, 8);
        put16(out, 0);
        put16(out, 0);
        put32(out, crc);
        put32(out, here.compressed);
        put32(out, declared);
        put16(out, quint32(name.size()));
        put16(out, 0);
        out.append(name).append(deflated);
        placed.append(here);
    }
    QList<Placed> directory = placed;
    for (int i = 0; i < repeatFirstInDirectory && !placed.isEmpty(); ++i) {
        Placed copy = placed.first();
        copy.name = placed.first().name + "." + QByteArray::number(i);
        directory.append(copy);
    }
    const quint32 directoryStart = quint32(out.size());
    for (const Placed &entry : directory) {
        put32(out, 0x02014b50);
        put16(out, 20);
        put16(out, 20);
        put16(out, 0x0800);
        put16(out, 8);
        put16(out, 0);
        put16(out, 0);
        put32(out, entry.crc);
        put32(out, entry.compressed);
        put32(out, entry.declared);
        put16(out, quint32(entry.name.size()));
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put32(out, 0);
        put32(out, entry.offset);
        out.append(entry.name);
    }
    const quint32 directorySize = quint32(out.size()) - directoryStart;
    const quint32 count = quint32(std::min<qsizetype>(directory.size(), 0xffff));
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, directorySize);
    put32(out, directoryStart);
    put16(out, 0);
    return out;
}

QString wordParagraph(const QString &text)
{
    return QStringLiteral("<w:p><w:r><w:t>%1</w:t></w:r></w:p>").arg(text);
}

QByteArray wordDocument(const QString &bodyXml)
{
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                       "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                                       "<w:body>%1</w:body></w:document>")
                            .arg(bodyXml);
    return zipPackage({{QStringLiteral("word/document.xml"), xml.toUtf8()}});
}

} // namespace sayloom::testing
