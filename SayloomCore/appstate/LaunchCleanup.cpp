#include "LaunchCleanup.h"

#include "RecordingsFolderEntries.h"
#include "StoreSaving.h"

#include "foundation/Log.h"
#include "records/Records.h"
#include "storage/LifecycleLog.h"
#include "store/ModelContext.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace sayloom {

int LaunchCleanup::clearFalseInterruptedMarks(ModelContext &context)
{
    const bool hadOtherChanges = context.hasChanges();
    QList<Meeting> marked;
    try {
        FetchDescriptor<Meeting> descriptor;
        descriptor.predicate = Predicate::equal(u"recordingInterrupted"_s, true);
        marked = context.fetch(descriptor);
    } catch (const std::exception &error) {
        Log::write(u"Sayloom][recovery", QString(u"встречи с пометкой «прервана» не прочитаны: "_s + QString::fromUtf8(error.what())));
        return 0;
    }
    int cleared = 0;
    for (Meeting &meeting : marked) {
        const QList<Utterance> lines = meeting.utterances();
        const bool hasLines = std::any_of(lines.cbegin(), lines.cend(),
                                          [](const Utterance &line) { return line.isLive() && !line.isDeleted(); });
        if (hasLines) {
            meeting.setRecordingInterrupted(false);
            ++cleared;
        }
    }
    if (cleared == 0)
        return 0;
    if (!StoreSaving::save(context, hadOtherChanges, u"снятие пометок «прервана»"_s))
        return 0;
    Log::write(u"Sayloom][recovery", QString(u"снято ложных пометок «прервана»: "_s + QString::number(cleared)));
    return cleared;
}

QStringList LaunchCleanup::removeAbandonedImportFolders(const QString &recordingsRoot)
{
    static const QString prefix = u".import-"_s;
    QStringList removed;
    const QStringList entries = QDir(recordingsRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                               QDir::Name);
    for (const QString &name : entries) {
        if (!name.startsWith(prefix))
            continue;
        RecordingsFolderEntries::remove(recordingsRoot + QLatin1Char('/') + name);
        LifecycleLog::log(u"ЗАПУСК → убрана брошенная папка импорта "_s + name);
        removed.append(name);
    }
    return removed;
}

} // namespace sayloom
