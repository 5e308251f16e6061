#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace sayloom::testing {

// ZIP packages made in the tests: well-formed ones with libarchive's own writer, hostile ones byte by
// byte (sizes that lie, many directory records over one stream).
struct ZipPart {
    QString name;
    QByteArray bytes;
};
QByteArray zipPackage(const QList<ZipPart> &parts);

// One raw-deflated stream declared with `declaredSize`, listed `records` times in the central
// directory under names made by `nameOf(i)`, every record pointing at the same local header.
struct RawZipEntry {
    QString name;
    QByteArray content;          // deflated as it is
    qint64 declaredSize = -1;    // -1: the content's true size
};
QByteArray rawZip(const QList<RawZipEntry> &entries, int repeatFirstInDirectory = 0);

QByteArray wordDocument(const QString &bodyXml);
QString wordParagraph(const QString &text);

} // namespace sayloom::testing
