#include "DesktopEntry.h"

#include "entry/ProgramInfo.h"
#include "foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace sayloom::DesktopEntry {
namespace {

// An argument of an Exec line: quoted, with the characters the desktop entry format reserves
// inside quotes escaped by a backslash, and every backslash doubled once more because the value
// itself is a string with escapes; "%" is written "%%" so it is no field code.
QString quotedExecArgument(const QString &argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(u"\\"_s, u"\\\\"_s);
    quoted.replace(u"%"_s, u"%%"_s);
    return u'"' + quoted + u'"';
}

} // namespace

QString fileName()
{
    return QString::fromUtf16(ProgramInfo::identifier) + u".desktop"_s;
}

QString defaultFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(u"applications"_s);
}

QString text(const QString &executablePath)
{
    for (const QChar c : executablePath) {
        if (c.category() == QChar::Other_Control)
            return QString();
    }
    if (executablePath.isEmpty())
        return QString();
    return u"[Desktop Entry]\n"
           u"Type=Application\n"
           u"Name=Sayloom\n"
           u"Comment=Запись и расшифровка звонков и встреч\n"
           u"Exec="_s + quotedExecArgument(executablePath) + u" %u\n"
           u"Icon=audio-input-microphone\n"
           u"Terminal=false\n"
           u"Categories=AudioVideo;Audio;Office;\n"
           u"MimeType=x-scheme-handler/sayloom;\n"
           u"StartupNotify=false\n"_s;
}

bool install(const QString &executablePath, const QString &folder)
{
    const QString content = text(executablePath);
    if (content.isEmpty()) {
        Log::write(u"DesktopEntry", QString(u"путь программы не годится для ярлыка: "_s + executablePath));
        return false;
    }
    const QString path = QDir(folder).filePath(fileName());
    const QByteArray bytes = content.toUtf8();
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return true;
    existing.close();
    if (!QDir().mkpath(folder))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        Log::write(u"DesktopEntry", QString(u"не удалось записать "_s + path + u": "_s + file.errorString()));
        return false;
    }
    Log::write(u"DesktopEntry", QString(u"установлен ярлык "_s + path));
    // Refresh the desktop's index of scheme handlers when the tool is there; the entry works for
    // launchers that read the folder directly in any case.
    const QString indexer = QStandardPaths::findExecutable(u"update-desktop-database"_s);
    if (!indexer.isEmpty())
        QProcess::startDetached(indexer, {u"-q"_s, folder});
    return true;
}

} // namespace sayloom::DesktopEntry
