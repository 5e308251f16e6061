#include "settingswindow/ProgramIcons.h"

#include "capture/PulseClient.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <mutex>

using namespace Qt::StringLiterals;

namespace sayloom::ProgramIcons {

namespace {

// The first word of an Exec line, unquoted, as a file name.
QString execBinary(QString exec)
{
    exec = exec.trimmed();
    QString first;
    if (exec.startsWith(u'"')) {
        const qsizetype end = exec.indexOf(u'"', 1);
        first = exec.mid(1, end < 0 ? -1 : end - 1);
    } else {
        first = exec.section(u' ', 0, 0);
    }
    return QFileInfo(first).fileName();
}

QHash<QString, QString> readDesktopEntries()
{
    QHash<QString, QString> icons;
    for (const QString &folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        QDirIterator entries(folder, {u"*.desktop"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            QFile file(entries.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            QString exec;
            QString icon;
            bool inGroup = false;
            for (const QByteArray &raw : file.read(256 * 1024).split('\n')) {
                const QString line = QString::fromUtf8(raw).trimmed();
                if (line.startsWith(u'[')) {
                    inGroup = line == u"[Desktop Entry]";
                    continue;
                }
                if (!inGroup)
                    continue;
                if (line.startsWith(u"Exec="))
                    exec = line.mid(5);
                else if (line.startsWith(u"Icon="))
                    icon = line.mid(5);
            }
            const QString binary = execBinary(exec);
            // The first entry found for a binary wins: the user's own folder comes first.
            if (!binary.isEmpty() && !icon.isEmpty() && !icons.contains(binary))
                icons.insert(binary, icon);
        }
    }
    return icons;
}

} // namespace

QMap<QString, QString> streamIconNames()
{
    QMap<QString, QString> names;
    try {
        PulseClient client(u"Sayloom microphone users"_s);
        for (const PulseClient::StreamInfo &stream : client.sourceOutputs()) {
            if (!stream.binary.isEmpty() && !stream.iconName.isEmpty())
                names.insert(stream.binary, stream.iconName);
        }
    } catch (const std::exception &) {
        // No sound server: no stream icons.
    }
    return names;
}

QString desktopEntryIconName(const QString &binary)
{
    static std::once_flag once;
    static QHash<QString, QString> icons;
    std::call_once(once, [] { icons = readDesktopEntries(); });
    return icons.value(binary);
}

QIcon iconNamed(const QString &nameOrPath)
{
    if (nameOrPath.isEmpty())
        return {};
    if (QDir::isAbsolutePath(nameOrPath))
        return QFile::exists(nameOrPath) ? QIcon(nameOrPath) : QIcon();
    return QIcon::fromTheme(nameOrPath);
}

} // namespace sayloom::ProgramIcons
