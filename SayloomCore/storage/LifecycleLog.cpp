#include "storage/LifecycleLog.h"

#include "foundation/Date.h"
#include "foundation/Log.h"
#include "settings/AppSettings.h"
#include "storage/LogFileAppend.h"

#include <QDir>
#include <QFileInfo>

namespace sayloom::LifecycleLog {

QString fileURL()
{
    const QString recordingsRoot = AppSettings::StorageLocation::current().recordingsRoot;
    return QFileInfo(recordingsRoot).dir().filePath(QStringLiteral("recording-lifecycle.log"));
}

QString line(const QString &message, double secondsSince1970)
{
    const QString time = Date(secondsSince1970).toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return time + QStringLiteral(" +0000 ") + message + u'\n';
}

void log(const QString &message)
{
    try {
        Log::write(u"Sayloom][rec", message);
        LogFileAppend::append(line(message, Date::now().secondsSince1970()).toUtf8(), fileURL(), false);
    } catch (...) {
        // A log line is never worth a failure of its caller.
    }
}

} // namespace sayloom::LifecycleLog
