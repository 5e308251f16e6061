#include "entry/RetranscribeCommand.h"

#include "appstate/AppState.h"
#include "capture/AudioRecorder.h"
#include "capture/MeetingTrackFiles.h"
#include "entry/CommandChain.h"
#include "entry/CommandLineOutput.h"
#include "entry/CommandRunStyles.h"
#include "entry/RetranscribeDump.h"
#include "entry/SingleInstanceGuard.h"
#include "entry/StoreRepairCommands.h"
#include "foundation/UuidText.h"
#include "records/Meeting.h"
#include "settings/AppSettings.h"
#include "settings/PersistentSettingsStore.h"
#include "storage/PersistenceController.h"
#include "store/ModelContext.h"

#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

const QString usage = u"Использование: --retranscribe <id-встречи из --list-meetings> [--out <файл>] [--force]\n"_s;
const QString copyRefusal = u"--retranscribe работает только на КОПИИ стора: передайте -sayloom.storage.dataDirectory "
                            u"<папка с копией default.store> (не живой каталог данных).\n"_s;

QString resolved(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

std::optional<std::pair<dev_t, ino_t>> identity(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return std::pair{status.st_dev, status.st_ino};
}

std::optional<QString> textValue(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

QCoro::Task<> retranscribe(QString prefix, std::optional<QString> out, std::shared_ptr<int> status)
{
    refuseIfAppIsRunning();
    PersistenceController &store = commandStore();
    ModelContext &context = store.container().mainContext();
    writeStandardError(u"путь базы: "_s + AppSettings::StorageLocation::current().storeURL + u'\n');

    QList<Meeting> found;
    for (const Meeting &meeting : context.fetch(FetchDescriptor<Meeting>()))
        if (uuidText(meeting.id()).toLower().startsWith(prefix.toLower()))
            found.append(meeting);
    if (found.isEmpty()) {
        writeStandardError(u"Встреча с id, начинающимся на «"_s + prefix + u"», не найдена.\n"_s);
        co_return;
    }
    if (found.size() > 1) {
        writeStandardError(u"Префикс «"_s + prefix + u"» неоднозначен ("_s + QString::number(found.size())
                           + u" встреч). Уточни.\n"_s);
        co_return;
    }
    const Meeting meeting = found.first();
    if (meeting.phase() == MeetingPhase::recording) {
        writeStandardError(u"Встреча сейчас записывается — дорожки ещё пишутся.\n"_s);
        co_return;
    }
    if (!MeetingTrackFiles::micTrackURL(meeting)
        && !MeetingTrackFiles::trackURL(meeting, MeetingTrackFiles::systemFileName)) {
        writeStandardError(u"Аудиофайлы этой встречи не найдены.\n"_s);
        co_return;
    }
    store.snapshotNow();
    const QUuid id = meeting.id();

    {
        AppState::Options options;
        options.headless = true;
        options.container = store.sharedContainer();
        options.systemBus = [] { return QDBusConnection(u"no-system-bus"_s); };
        AppState state(std::make_shared<AudioRecorder>(), options);
        co_await state.retranscribeFromFiles(meeting);
    }

    QString dump = u"встреча удалена после прогона\n"_s;
    try {
        FetchDescriptor<Meeting> descriptor;
        descriptor.predicate = Predicate::equal(u"id"_s, id);
        const QList<Meeting> after = context.fetch(descriptor);
        if (!after.isEmpty())
            dump = RetranscribeDump::Snapshot::of(after.first()).text();
    } catch (const std::exception &) {
    }

    if (out) {
        QSaveFile file(*out);
        if (!file.open(QIODevice::WriteOnly) || file.write(dump.toUtf8()) < 0 || !file.commit()) {
            writeStandardError(file.errorString() + u'\n');
            co_return;
        }
        writeStandardError(u"дамп: "_s + *out + u'\n');
    } else {
        writeStandardOutput(dump);
    }
    *status = 0;
}

} // namespace

bool RetranscribeCommand::sameLocation(const QString &a, const QString &b)
{
    const QString left = resolved(a);
    const QString right = resolved(b);
    const auto leftIdentity = identity(left);
    const auto rightIdentity = identity(right);
    if (leftIdentity && rightIdentity)
        return *leftIdentity == *rightIdentity;
    return left.toLower() == right.toLower();
}

bool RetranscribeCommand::refusesFolder(const std::optional<QString> &commandLineFolder, const QStringList &liveFolders)
{
    if (!commandLineFolder || commandLineFolder->isEmpty())
        return true;
    for (const QString &live : liveFolders)
        if (sameLocation(*commandLineFolder, live))
            return true;
    return false;
}

int RetranscribeCommand::run(const ProgramArguments &arguments)
{
    const std::optional<QString> prefix = arguments.positionalValue(u"--retranscribe");
    if (!prefix || prefix->isEmpty() || ProgramArguments::isOption(*prefix)) {
        writeStandardError(usage);
        return 1;
    }
    std::optional<QString> out;
    if (arguments.contains(u"--out")) {
        out = arguments.positionalValue(u"--out");
        if (!out || ProgramArguments::isOption(*out)) {
            writeStandardError(u"--out: нужен путь к файлу дампа.\n"_s);
            return 1;
        }
    }
    const std::optional<QString> commandLine = textValue(
        PersistentSettingsStore::parseLaunchArguments(arguments.list()).value(AppSettings::dataDirectoryKey));
    QStringList live{AppSettings::StorageLocation::standard().dataDir};
    if (const std::optional<QString> configured =
            textValue(AppSettings::store().persistentDomain().value(AppSettings::dataDirectoryKey)))
        live.append(*configured);
    if (refusesFolder(commandLine, live)) {
        writeStandardError(copyRefusal);
        return 1;
    }
    auto status = std::make_shared<int>(1);
    const QString id = *prefix;
    runMainThreadTask([id, out, status] { return retranscribe(id, out, status); });
    return *status;
}

void addRetranscribeCommands(CommandChain &chain)
{
    chain.add({.position = {CommandStage::Chain, 44},
               .names = {u"--retranscribe"_s},
               .synopsis = u"--retranscribe <id> [--out <файл>] [--force]"_s,
               .summary = u"распознать встречу копии архива заново и вывести дамп результата"_s,
               .matches = Command::whenPresent(u"--retranscribe"_s),
               .run = [](const ProgramArguments &arguments) { return RetranscribeCommand::run(arguments); }});
}

} // namespace sayloom
