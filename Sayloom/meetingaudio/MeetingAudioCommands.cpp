#include "meetingaudio/MeetingAudioCommands.h"

#include "entry/CommandChain.h"
#include "entry/CommandLineOutput.h"
#include "entry/CommandRunStyles.h"
#include "entry/SingleInstanceGuard.h"
#include "entry/StoreRepairCommands.h"
#include "foundation/UuidText.h"
#include "assistant/MeetingExporter.h"
#include "entry/CommandRunStyles.h"
#include "meetingaudio/ExportRequest.h"
#include "meetingaudio/RecordingImport.h"
#include "meetingaudio/RecordingImporter.h"
#include "records/Records.h"
#include "settings/AppSettings.h"
#include "storage/PersistenceController.h"
#include "storage/ByteSizeText.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QLocale>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

const QString importUsage = u"Использование: --import-recording <файл.m4a|mp4|wav|…> [--anyway] [--force]\n"
                            "  --anyway  импортировать, даже если файл уже импортирован или в нём тишина\n"
                            "  --force   работать, даже если Sayloom запущен (см. refuseIfAppIsRunning)\n"_s;

QCoro::Task<> importFile(QString file, bool anyway, std::shared_ptr<int> status)
{
    PersistenceController &store = commandStore();
    MeetingImporter::Options options;
    options.allowDuplicate = anyway;
    options.allowSilent = anyway;
    try {
        // Only named values go into an awaited call (g++ 12 destroys a temporary argument twice).
        const QString root = AppSettings::StorageLocation::current().recordingsRoot;
        const QString source = QDir::current().absoluteFilePath(file);
        const ImportedTrack::Progress noProgress;
        const CancellationToken never;
        const MeetingImporter::Imported imported = co_await RecordingImport::importRecording(
            source, options, store.container().mainContext(), root, noProgress, never);
        const Meeting &meeting = imported.meeting;
        writeStandardOutput(u"Импортирована: "_s + uuidText(meeting.id()) + u"\n  файл:        "_s
                            + meeting.importedSourceName() + u"\n  дорожка:     "_s + imported.trackURL
                            + u"\n  начало:      "_s
                            + meeting.startedAt().toDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s) + u" +0000"_s
                            + u"\n  длительность: "_s + QString::asprintf("%.0f", meeting.duration()) + u" с\n"_s
                            + u"Расшифровка не запускалась — откройте встречу в приложении.\n"_s
                            + u"Внимание: встреча добавлена в настоящий архив приложения. Если Sayloom сейчас запущен, "
                              "в списке она появится не сразу (по следующему сохранению).\n"_s);
        *status = 0;
    } catch (const std::exception &) {
        writeStandardError(describeException(std::current_exception()) + u'\n');
        *status = 1;
    }
}

int importRecording(const ProgramArguments &arguments)
{
    const std::optional<QString> file = arguments.positionalValue(u"--import-recording");
    if (!file || file->isEmpty() || ProgramArguments::isOption(*file)) {
        writeStandardError(importUsage);
        return 1;
    }
    refuseIfAppIsRunning(arguments);
    commandStore().takeForcedSnapshot(u"CLI --import-recording"_s);
    auto status = std::make_shared<int>(1);
    const QString path = *file;
    const bool anyway = arguments.contains(u"--anyway");
    runMainThreadTask([path, anyway, status] { return importFile(path, anyway, status); });
    return *status;
}

// "YYYY-MM-DD HH:MM:SS +0000".
QString utcText(Date date)
{
    return date.toDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s) + u" +0000"_s;
}

int listOrphanRecordings(const ProgramArguments &arguments)
{
    refuseIfAppIsRunning(arguments);
    const QString root = AppSettings::StorageLocation::current().recordingsRoot;
    const QList<RecordingImporter::Orphan> orphans =
        RecordingImporter::orphans(root, commandStore().container().mainContext(), Date::now());
    if (orphans.isEmpty()) {
        writeStandardOutput(u"Осиротевших папок записи нет.\n"_s);
        return 0;
    }
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QString text = u"Папки с аудио, за которыми нет встречи ("_s + QString::number(orphans.size()) + u"):\n\n"_s;
    for (const RecordingImporter::Orphan &orphan : orphans) {
        const QString length = orphan.duration > 0 ? QString::asprintf("%.0f", orphan.duration / 60) + u" мин"_s
                                                   : u"не читается"_s;
        text += u"  "_s + orphan.folder + u"  "_s
                + russian.toString(orphan.finishedAt.toDateTime().toLocalTime(), u"yyyy-MM-dd HH:mm"_s) + u"  "_s
                + ByteSizeText::format(orphan.bytes) + u"  "_s + length + u'\n';
    }
    text += u"\nВернуть запись: --adopt-recording <папка>\n"_s;
    writeStandardOutput(text);
    return 0;
}

QCoro::Task<> adoptFolder(QString name, bool force, std::shared_ptr<int> status)
{
    try {
        // Only named values go into an awaited call (g++ 12 destroys a temporary argument twice).
        const QString root = AppSettings::StorageLocation::current().recordingsRoot;
        const Date now = Date::now();
        const Meeting meeting =
            co_await RecordingImporter::adopt(name, root, commandStore().container().mainContext(), force, now);
        QString text = u"Встреча восстановлена: "_s + uuidText(meeting.id()) + u"\n  папка:        "_s + name
                       + u"\n  начало:       "_s + utcText(meeting.startedAt()) + u"\n  длительность: "_s
                       + QString::asprintf("%.1f", meeting.duration() / 60) + u" мин\n"_s;
        if (meeting.phase() == MeetingPhase::recorded)
            text += u"Аудио не декодируется — встреча помечена «запись прервана, аудио на диске»: файл виден в "
                    "карточке, но расшифровать его получится только после ремукса.\n"_s;
        else
            text += u"Расшифровку запустит само приложение при следующем ЗАПУСКЕ (восстановление незавершённых "
                    "записей) — если оно сейчас открыто, перезапустите его.\n"_s;
        writeStandardOutput(text);
        *status = 0;
    } catch (const std::exception &) {
        writeStandardError(describeException(std::current_exception()) + u'\n');
        *status = 1;
    }
}

int adoptRecording(const ProgramArguments &arguments)
{
    const std::optional<QString> name = arguments.positionalValue(u"--adopt-recording");
    if (!name || name->isEmpty() || ProgramArguments::isOption(*name)) {
        writeStandardError(u"Использование: --adopt-recording <имя-папки> [--force]  (список: --list-orphan-recordings)\n"_s);
        return 1;
    }
    refuseIfAppIsRunning(arguments);
    commandStore().snapshotNow();
    auto status = std::make_shared<int>(1);
    const QString folder = *name;
    const bool force = arguments.contains(u"--force");
    runMainThreadTask([folder, force, status] { return adoptFolder(folder, force, status); });
    return *status;
}

int importRecordings(const ProgramArguments &arguments)
{
    refuseIfAppIsRunning(arguments);
    PersistenceController &store = commandStore();
    store.takeForcedSnapshot(u"CLI --import-recordings"_s);
    const QString source = QDir::current().absoluteFilePath(*arguments.positionalValue(u"--import-recordings"));
    const QString root = AppSettings::StorageLocation::current().recordingsRoot;
    QList<RecordingImporter::Outcome> outcomes;
    try {
        outcomes = RecordingImporter::importFolders(source, root, store.container().mainContext(), Date::now());
    } catch (const std::exception &) {
        writeStandardError(u"Импорт не сохранён в архиве: "_s + describeException(std::current_exception()) + u'\n');
        return 1;
    }
    QString text;
    int imported = 0;
    for (const RecordingImporter::Outcome &outcome : outcomes) {
        const QString mark = outcome.status == RecordingImporter::Outcome::importedStatus() ? u"✅"_s
                             : outcome.failed()                                          ? u"✗"_s
                                                                                         : u"•"_s;
        text += u"  "_s + mark + u' ' + outcome.folder.left(8) + u"  "_s + outcome.title + u"  — "_s + outcome.status
                + u'\n';
        if (outcome.imported())
            ++imported;
    }
    text += u"\n— импортировано "_s + QString::number(imported) + u" из "_s + QString::number(outcomes.size())
            + u" папок —\n"_s;
    writeStandardOutput(text);
    return 0;
}

int exportAudio(const ProgramArguments &arguments)
{
    const std::optional<QString> prefix = arguments.positionalValue(u"--export-audio");
    if (!prefix || prefix->isEmpty() || ProgramArguments::isOption(*prefix)) {
        writeStandardError(u"Использование: --export-audio <id-встречи из --list-meetings> [путь.m4a]\n"_s);
        return 1;
    }
    refuseIfAppIsRunning(arguments);
    ModelContext &context = commandStore().container().mainContext();
    QList<Meeting> found;
    try {
        for (const Meeting &meeting : context.fetch(FetchDescriptor<Meeting>()))
            if (uuidText(meeting.id()).toLower().startsWith(prefix->toLower()))
                found.append(meeting);
    } catch (const std::exception &) {
    }
    if (found.isEmpty()) {
        writeStandardError(u"Встреча с id, начинающимся на «"_s + *prefix + u"», не найдена.\n"_s);
        return 1;
    }
    if (found.size() > 1) {
        writeStandardError(u"Префикс «"_s + *prefix + u"» неоднозначен ("_s + QString::number(found.size())
                           + u" встреч). Уточни.\n"_s);
        return 1;
    }
    const Meeting &meeting = found.first();
    if (meeting.phase() == MeetingPhase::recording) {
        writeStandardError(u"Встреча сейчас записывается — дорожки ещё пишутся. Остановите запись.\n"_s);
        return 1;
    }
    const std::optional<QString> target = arguments.positionalValue(u"--export-audio", 2);
    const QString destination = target && !ProgramArguments::isOption(*target)
                                    ? QDir::current().absoluteFilePath(*target)
                                    : QDir::current().filePath(MeetingExporter::audioFileName(meeting));
    const MeetingAudioExportRequest request = exportRequestFor(meeting);
    try {
        runInBackground([request, destination] { MeetingAudioExport::exportToFile(request, destination); });
    } catch (const std::exception &) {
        writeStandardError(describeException(std::current_exception()) + u'\n');
        return 1;
    }
    writeStandardOutput(u"Готово: "_s + destination + u'\n');
    return 0;
}

} // namespace

void addMeetingAudioCommands(CommandChain &chain)
{
    chain.add({.position = {CommandStage::Chain, 45},
               .names = {u"--export-audio"_s},
               .synopsis = u"--export-audio <id> [путь.m4a]"_s,
               .summary = u"выгрузить звук встречи одним файлом .m4a"_s,
               .matches = Command::whenPresent(u"--export-audio"_s),
               .run = [](const ProgramArguments &arguments) { return exportAudio(arguments); }});
    chain.add({.position = {CommandStage::Chain, 46},
               .names = {u"--import-recording"_s},
               .synopsis = u"--import-recording <файл> [--anyway] [--force]"_s,
               .summary = u"импортировать аудио- или видеофайл как новую встречу (без расшифровки)"_s,
               .matches = Command::whenPresent(u"--import-recording"_s),
               .run = [](const ProgramArguments &arguments) { return importRecording(arguments); }});
    chain.add({.position = {CommandStage::Chain, 47},
               .names = {u"--list-orphan-recordings"_s},
               .synopsis = u"--list-orphan-recordings [--force]"_s,
               .summary = u"папки записи с аудио, за которыми нет встречи"_s,
               .matches = Command::whenPresent(u"--list-orphan-recordings"_s),
               .run = [](const ProgramArguments &arguments) { return listOrphanRecordings(arguments); }});
    chain.add({.position = {CommandStage::Chain, 48},
               .names = {u"--adopt-recording"_s},
               .synopsis = u"--adopt-recording <папка> [--force]"_s,
               .summary = u"вернуть папку записи в архив как встречу"_s,
               .matches = Command::whenPresent(u"--adopt-recording"_s),
               .run = [](const ProgramArguments &arguments) { return adoptRecording(arguments); }});
    chain.add({.position = {CommandStage::Chain, 65},
               .names = {u"--import-recordings"_s},
               .synopsis = u"--import-recordings <папка> [--force]"_s,
               .summary = u"импортировать папки записи из другой папки (без расшифровки)"_s,
               .matches = Command::whenValues(u"--import-recordings"_s, 1),
               .run = [](const ProgramArguments &arguments) { return importRecordings(arguments); }});
}

} // namespace sayloom
