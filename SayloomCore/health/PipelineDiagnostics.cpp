#include "health/PipelineDiagnostics.h"

#include "foundation/Log.h"
#include "settings/AppSettings.h"
#include "storage/LifecycleLog.h"
#include "storage/LogFileAppend.h"

#include <QDir>
#include <QFileInfo>

namespace sayloom {

void PipelineDiagnostics::log(const QString &message)
{
    m_lines.append(message);
    try {
        Log::write(u"SpeakerMatch", message);
        LogFileAppend::append(fileLine(message, Date::now().secondsSince1970()).toUtf8(), fileURL(), false);
    } catch (...) {
        // The line stays in memory; a log file is never worth a failure of the run.
    }
}

QString PipelineDiagnostics::elapsed(Date start)
{
    return seconds(Date::now().secondsSince1970() - start.secondsSince1970());
}

QString PipelineDiagnostics::seconds(double value)
{
    return QString::asprintf("%.1f", value) + QStringLiteral(" с");
}

QString PipelineDiagnostics::fileURL()
{
    const QString recordingsRoot = AppSettings::StorageLocation::current().recordingsRoot;
    return QFileInfo(recordingsRoot).dir().filePath(fileName);
}

QString PipelineDiagnostics::fileLine(const QString &message, double secondsSince1970)
{
    // The same time stamp as the lifecycle log's lines.
    return LifecycleLog::line(QStringLiteral("[SpeakerMatch] ") + message, secondsSince1970);
}

} // namespace sayloom
