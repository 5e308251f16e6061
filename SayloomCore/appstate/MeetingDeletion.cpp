#include "MeetingDeletion.h"

#include "RecordingsFolderEntries.h"
#include "StoreSaving.h"

#include "foundation/Log.h"
#include "storage/StoreHealth.h"
#include "store/ModelContext.h"

using namespace Qt::StringLiterals;

namespace sayloom {

bool MeetingDeletion::deleteMeetings(const QList<Meeting> &meetings, ModelContext &context, const QString &recordingsRoot,
                                     const std::function<void(const QUuid &)> &beforeDelete)
{
    const bool hadOtherChanges = context.hasChanges();
    QStringList folders;
    for (const Meeting &meeting : meetings) {
        if (!meeting.isLive() || meeting.isDeleted())
            continue;
        if (beforeDelete)
            beforeDelete(meeting.id());
        if (const std::optional<QString> folder = meeting.recordingFolderPath(recordingsRoot))
            folders.append(*folder);
        context.remove(meeting);
    }
    try {
        context.save();
    } catch (const std::exception &error) {
        Log::write(u"Sayloom", QString(u"удаление встреч: save не прошёл ("_s + QString::fromUtf8(error.what())
                                   + u") — файлы на диске не трогаем"_s));
        if (!hadOtherChanges)
            context.rollback();
        StoreHealth::shared().recordSaveFailure(error, u"удаление встреч"_s);
        return false;
    }
    for (const QString &folder : std::as_const(folders))
        RecordingsFolderEntries::remove(folder);
    return true;
}

} // namespace sayloom
