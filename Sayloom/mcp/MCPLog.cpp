#include "mcp/MCPLog.h"

#include "foundation/Date.h"
#include "settings/AppSettings.h"
#include "storage/LogFileAppend.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace sayloom::MCPLog {

QString path()
{
    return QDir(AppSettings::StorageLocation::standard().dataDir).filePath(QStringLiteral("mcp.log"));
}

QString line(const QString &message, double secondsSince1970)
{
    const QString time = Date(secondsSince1970).toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return time + QStringLiteral(" +0000 ") + message + u'\n';
}

void append(const QString &message)
{
    static std::mutex lock;
    try {
        const QByteArray bytes = line(message, Date::now().secondsSince1970()).toUtf8();
        const QString file = path();
        QDir().mkpath(QFileInfo(file).path());
        std::lock_guard guard(lock);
        LogFileAppend::append(bytes, file, false);
    } catch (...) {
        // A log line is never worth a failure of its caller.
    }
}

} // namespace sayloom::MCPLog
