#include "MeetingDeletion.h"

#include "RecordingsFolderEntries.h"

#include "attachments/AttachmentStore.h"
#include "foundation/Log.h"
#include "journal/NameCueJournal.h"
#include "journal/TalkHintJournal.h"
#include "records/Records.h"
#include "storage/StoreHealth.h"
#include "store/ModelContext.h"

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

void logFailure(const QString &description)
{
    Log::write(u"Sayloom", QString(u"удаление встреч: save не прошёл ("_s + description + u") — файлы на диске не трогаем"_s));
}

} // namespace

MeetingDeletion::Outcome MeetingDeletion::deleteMeetings(const QList<Meeting> &meetings, ModelContext &context, const Plan &plan)
{
    Outcome outcome;
    const auto inStore = [&context](const Meeting &meeting) {
        return meeting.isLive() && !meeting.isDeleted() && meeting.modelContext() == &context;
    };
    if (std::none_of(meetings.cbegin(), meetings.cend(), inStore))
        return outcome;
    // Pending work of others would go out with the deletion's save anyway; saved first, a failed
    // deletion can then be taken back alone.
    if (context.hasChanges()) {
        try {
            context.save();
        } catch (const std::exception &error) {
            logFailure(QString::fromUtf8(error.what()));
            StoreHealth::shared().recordSaveFailure(error, u"удаление встреч"_s);
            return outcome;
        }
    }
    if (plan.snapshot)
        plan.snapshot();

    QStringList recordingFolders;
    QStringList attachmentFolders;
    for (const Meeting &meeting : meetings) {
        if (!inStore(meeting))
            continue;
        outcome.deleted.insert(meeting.id());
        if (const std::optional<QString> folder = meeting.recordingFolderPath(plan.recordingsRoot))
            recordingFolders.append(*folder);
        attachmentFolders.append(AttachmentStore::folderURLs(meeting.attachments()));
        if (plan.beforeDelete)
            plan.beforeDelete(meeting);
        context.remove(meeting);
    }
    try {
        context.save();
    } catch (const std::exception &error) {
        logFailure(QString::fromUtf8(error.what()));
        context.rollback();
        StoreHealth::shared().recordSaveFailure(error, u"удаление встреч"_s);
        return outcome;
    }
    outcome.saved = true;
    for (const QString &folder : std::as_const(recordingFolders))
        RecordingsFolderEntries::remove(folder);
    AttachmentStore::removeFolders(attachmentFolders);
    if (plan.talkHintJournal)
        outcome.purges.append(TalkHintJournal::purge(outcome.deleted, *plan.talkHintJournal));
    if (plan.nameCueJournal)
        outcome.purges.append(NameCueJournal::purge(outcome.deleted, *plan.nameCueJournal));
    return outcome;
}

bool MeetingDeletion::deleteMeetings(const QList<Meeting> &meetings, ModelContext &context, const QString &recordingsRoot,
                                     const std::function<void(const QUuid &)> &beforeDelete)
{
    Plan plan;
    plan.recordingsRoot = recordingsRoot;
    if (beforeDelete)
        plan.beforeDelete = [&beforeDelete](const Meeting &meeting) { beforeDelete(meeting.id()); };
    return deleteMeetings(meetings, context, plan).saved;
}

} // namespace sayloom
