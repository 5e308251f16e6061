#include "pipeline/TranscriptionRunUtilities.h"

#include "appstate/StoreLookups.h"
#include "foundation/Error.h"
#include "foundation/UuidText.h"
#include "models/BackgroundWork.h"
#include "records/Speaker.h"
#include "capture/RecordingLifecycleLog.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace sayloom::TranscriptionRunUtilities {

QString channelName(ProgressChannel channel)
{
    switch (channel) {
    case ProgressChannel::recording:
        return u"recording"_s;
    case ProgressChannel::reprocess:
        return u"reprocess"_s;
    case ProgressChannel::improve:
        return u"improve"_s;
    case ProgressChannel::scenario:
        return u"scenario"_s;
    case ProgressChannel::title:
        return u"title"_s;
    case ProgressChannel::summary:
        return u"summary"_s;
    case ProgressChannel::merge:
        return u"merge"_s;
    case ProgressChannel::split:
        return u"split"_s;
    case ProgressChannel::audioExport:
        return u"audioExport"_s;
    case ProgressChannel::meetingImport:
        return u"meetingImport"_s;
    }
    return QString();
}

QCoro::Task<std::optional<double>> trackDuration(std::optional<QString> path)
{
    if (!path)
        co_return std::optional<double>();
    auto job = [file = *path] { return TrackProbe::duration(file); };
    co_return co_await runInBackground(std::move(job));
}

QCoro::Task<TrackProbe::Answer> probeTrack(QString path)
{
    auto job = [path] { return TrackProbe::probe(path); };
    co_return co_await runInBackground(std::move(job));
}

bool meetingWasDeleted(const QUuid &meetingID, ModelContext &context, ProgressChannel channel)
{
    std::optional<Meeting> found;
    try {
        found = StoreLookups::fetchMeetingOrThrow(meetingID, context);
    } catch (const std::exception &error) {
        const auto *known = dynamic_cast<const Error *>(&error);
        throw SimpleError(u"Не удалось проверить, что встреча ещё есть в архиве: "_s
                          + (known ? known->message() : QString::fromUtf8(error.what())));
    }
    if (found)
        return false;
    RecordingLifecycleLog::log(u"runTranscription ПРЕРВАНА — встреча "_s + uuidText(meetingID)
                      + u" удалена во время обработки (канал "_s + channelName(channel) + u')');
    return true;
}

QString tracksDescription(const std::optional<QString> &micPath, const std::optional<QString> &systemPath)
{
    auto describe = [](const QString &label, const std::optional<QString> &path) -> QString {
        if (!path)
            return label + u" нет"_s;
        const QFileInfo info(*path);
        const QString size = info.exists() && info.isFile()
                                 ? QString::asprintf("%.1f МБ", double(info.size()) / 1048576.0)
                                 : u"?"_s;
        return label + u" есть ("_s + size + u')';
    };
    return describe(u"микрофон"_s, micPath) + u", "_s + describe(u"собеседники"_s, systemPath);
}

QHash<QString, QList<Utterance>> utterancesBySpeakerName(const QList<Utterance> &utterances)
{
    QHash<QString, QList<Utterance>> byName;
    for (const Utterance &utterance : utterances) {
        const std::optional<Speaker> speaker = utterance.speaker();
        byName[speaker ? speaker->displayName() : u"?"_s].append(utterance);
    }
    return byName;
}

} // namespace sayloom::TranscriptionRunUtilities
