#include "capture/DisplaySleepBlocker.h"

#include "capture/RecordingLifecycleLog.h"
#include "foundation/Log.h"
#include "settings/AppSettings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace sayloom {

namespace {
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
}

DisplaySleepBlocker::~DisplaySleepBlocker() { release(); }

void DisplaySleepBlocker::acquire()
{
    std::lock_guard guard(m_lock);
    if (m_held)
        return;
    m_held = true;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Inhibit"));
    call << QStringLiteral("Sayloom") << reason;
    const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty())
        m_token = answer.arguments().constFirst().toUInt();
    else
        Log::write(u"DisplaySleepBlocker", QString(QStringLiteral("inhibit refused: ") + answer.errorMessage()));
}

void DisplaySleepBlocker::release()
{
    std::optional<uint> token;
    {
        std::lock_guard guard(m_lock);
        token = m_token;
        m_token.reset();
        m_held = false;
    }
    if (!token)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("UnInhibit"));
    call << *token;
    QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
}

bool DisplaySleepBlocker::isHeld() const
{
    std::lock_guard guard(m_lock);
    return m_held;
}

QStringList dataRoots(const QString &cacheFolder, const QString &dataFolder, const QString &standardDataFolder)
{
    QStringList roots;
    for (const QString &folder : {cacheFolder, dataFolder, standardDataFolder}) {
        if (folder.isEmpty())
            continue;
        const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
        if (!roots.contains(clean))
            roots << clean;
    }
    return roots;
}

QStringList dataRoots()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return dataRoots(cache.isEmpty() ? QString() : QDir(cache).filePath(QStringLiteral("Sayloom")),
                     AppSettings::StorageLocation::current().dataDir, AppSettings::StorageLocation::standard().dataDir);
}

QStringList repairOwnerPermissions(const QStringList &roots)
{
    QStringList changed;
    const uid_t owner = ::getuid();
    for (const QString &root : roots) {
        struct stat rootStatus {};
        if (::lstat(QFile::encodeName(root).constData(), &rootStatus) != 0)
            continue;
        const dev_t device = rootStatus.st_dev;
        std::vector<QString> stack{root};
        while (!stack.empty()) {
            const QString path = stack.back();
            stack.pop_back();
            const QByteArray native = QFile::encodeName(path);
            struct stat status {};
            if (::lstat(native.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != owner
                || status.st_dev != device)
                continue;
            if ((status.st_mode & S_IRWXU) != S_IRWXU) {
                // fchmodat without following links: the path is a directory checked just above.
                if (::fchmodat(AT_FDCWD, native.constData(), (status.st_mode & 07777) | S_IRWXU, 0) != 0)
                    continue;
                changed << path;
            }
            DIR *directory = ::opendir(native.constData());
            if (!directory)
                continue;
            while (dirent *entry = ::readdir(directory)) {
                const QByteArray name(entry->d_name);
                if (name == "." || name == "..")
                    continue;
                const QString child = path + QLatin1Char('/') + QFile::decodeName(name);
                struct stat childStatus {};
                if (::lstat(QFile::encodeName(child).constData(), &childStatus) == 0 && S_ISDIR(childStatus.st_mode))
                    stack.push_back(child);
            }
            ::closedir(directory);
        }
    }
    return changed;
}

QString permissionRepairLine(const QStringList &changed)
{
    if (changed.isEmpty())
        return QString();
    return QStringLiteral("ПРАВА ПАПОК: возвращён доступ владельцу у %1 папок (первая: %2)").arg(changed.size()).arg(changed.first());
}

QStringList repairDataFolderPermissions()
{
    const QStringList changed = repairOwnerPermissions(dataRoots());
    if (!changed.isEmpty())
        RecordingLifecycleLog::log(permissionRepairLine(changed));
    return changed;
}

} // namespace sayloom
