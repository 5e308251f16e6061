#include "settingswindow/LaunchAtLogin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace sayloom::LaunchAtLogin {

namespace {

QString configHome()
{
    const QString variable = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!variable.isEmpty() && QDir::isAbsolutePath(variable))
        return variable;
    return QDir::homePath() + u"/.config"_s;
}

// The entry's keys and values of its "[Desktop Entry]" group.
QHash<QString, QString> entryValues(const QByteArray &text)
{
    QHash<QString, QString> values;
    bool inGroup = false;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == u"[Desktop Entry]";
            continue;
        }
        if (!inGroup || line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0)
            values.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return values;
}

} // namespace

QString entryPath()
{
    return configHome() + u"/autostart/com.sayloom.app.desktop"_s;
}

QString executablePath()
{
    const QString appImage = qEnvironmentVariable("APPIMAGE");
    if (!appImage.isEmpty())
        return appImage;
    return QCoreApplication::applicationFilePath();
}

QString quotedExecArgument(const QString &path)
{
    QString escaped;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            escaped += u'\\';
        escaped += c;
    }
    // The value itself is a desktop entry string, whose own escaping doubles every backslash once
    // more; a literal percent sign is written twice in an Exec line.
    escaped.replace(u"\\"_s, u"\\\\"_s);
    escaped.replace(u"%"_s, u"%%"_s);
    return u'"' + escaped + u'"';
}

QByteArray entryText(const QString &executable)
{
    return (u"[Desktop Entry]\n"_s
            u"Type=Application\n"_s
            u"Name=Sayloom\n"_s
            u"Comment=Запись и расшифровка звонков\n"_s
            u"Exec="_s + quotedExecArgument(executable) + u"\n"_s
            u"Icon=com.sayloom.app\n"_s
            u"Terminal=false\n"_s
            u"X-GNOME-Autostart-enabled=true\n"_s)
        .toUtf8();
}

bool isEnabled()
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QHash<QString, QString> values = entryValues(file.read(64 * 1024));
    if (values.value(u"Hidden"_s).compare(u"true"_s, Qt::CaseInsensitive) == 0)
        return false;
    return values.value(u"Exec"_s) == quotedExecArgument(executablePath());
}

void setEnabled(bool enabled)
{
    const bool on = isEnabled();
    const QString path = entryPath();
    if (enabled) {
        if (on)
            return;
        const QString executable = executablePath();
        for (const QChar c : executable) {
            if (c.category() == QChar::Other_Control)
                throw LaunchAtLoginError(u"путь к программе не может стоять в файле автозапуска."_s);
        }
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            throw LaunchAtLoginError(u"нет доступа к папке «"_s + QFileInfo(path).absolutePath() + u"»."_s);
        QSaveFile file(path);
        const QByteArray text = entryText(executable);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
            throw LaunchAtLoginError(u"не удалось записать «"_s + path + u"»: "_s + file.errorString() + u'.');
        return;
    }
    if (!on)
        return;
    QFile file(path);
    if (!file.remove())
        throw LaunchAtLoginError(u"не удалось удалить «"_s + path + u"»: "_s + file.errorString() + u'.');
}

} // namespace sayloom::LaunchAtLogin
