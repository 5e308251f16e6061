#include "meetingaudio/RecordingImport.h"

#include "appstate/AppState.h"
#include "appstate/MeetingTitles.h"
#include "foundation/Actor.h"
#include "foundation/Log.h"
#include "foundation/UuidText.h"
#include "records/Meeting.h"
#include "settings/AppSettings.h"
#include "shell/ShellSlots.h"
#include "storage/StoreHealth.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

// Imports are read and written one at a time, away from the interface.
Actor &importWorker()
{
    static Actor worker(u"meeting-import"_s);
    return worker;
}

QString sourceNameOf(const QString &source, const MeetingImporter::Options &options)
{
    return options.sourceName.value_or(QFileInfo(source).fileName());
}

bool confirmByMessageBox(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, text);
    QPushButton *import = box.addButton(u"Импортировать"_s, QMessageBox::AcceptRole);
    box.addButton(u"Отмена"_s, QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() == import;
}

const QString preparingMessage = u"Подготовка записи…"_s;

} // namespace

void RecordingImport::inform(const Interaction &interaction, const QString &title, const QString &text)
{
    if (interaction.inform) {
        interaction.inform(title, text);
        return;
    }
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok);
    box.exec();
}

bool RecordingImport::ask(const Interaction &interaction, const QString &title, const QString &text,
                          const QString &accept, const QString &reject)
{
    if (interaction.ask)
        return interaction.ask(title, text, accept, reject);
    QMessageBox box(QMessageBox::Information, title, text);
    QPushButton *first = box.addButton(accept, QMessageBox::AcceptRole);
    box.addButton(reject, QMessageBox::RejectRole);
    box.setDefaultButton(first);
    box.exec();
    return box.clickedButton() == first;
}

QCoro::Task<MeetingImporter::Imported> RecordingImport::importRecording(QString source, MeetingImporter::Options options,
                                                                        ModelContext &context, QString recordingsRoot,
                                                                        ImportedTrack::Progress progress,
                                                                        CancellationToken token)
{
    // Only named values go into an awaited call (g++ 12 destroys a temporary argument twice).
    auto inspect = [source](const CancellationToken &jobToken) { return ImportedTrack::inspect(source, jobToken); };
    const ImportedTrack::Inspection inspection = co_await importWorker().run(token, inspect);
    if (!options.allowDuplicate) {
        if (const std::optional<Meeting> existing = ImportedTrack::existingMeeting(inspection.key, context))
            throw MeetingImportError::duplicate(existing->title(), existing->id());
    }
    const QString folderName = Meeting::newAudioFolderName();
    const bool allowSilent = options.allowSilent;
    auto store = [source, recordingsRoot, folderName, allowSilent, progress](const CancellationToken &jobToken) {
        return ImportedTrack::storeTrack(source, recordingsRoot, folderName, allowSilent, progress, jobToken);
    };
    const ImportedTrack::Stored stored = co_await importWorker().run(token, store);

    const Date startedAt = options.startedAt.value_or(inspection.startedAt);
    Meeting meeting(QUuid::createUuid(), MeetingTitles::defaultMeetingTitle(startedAt), startedAt, stored.duration,
                    u"recorded"_s, folderName, false, std::nullopt, std::nullopt, true, sourceNameOf(source, options),
                    inspection.key);
    context.insert(meeting);
    try {
        context.save();
    } catch (const std::exception &error) {
        // Only this import's record leaves the context; other pending work stays as it was.
        context.remove(meeting);
        QDir(QDir(recordingsRoot).filePath(folderName)).removeRecursively();
        const QString what = u"импорт записи: новая встреча "_s + uuidText(meeting.id());
        Log::write(u"Sayloom", QString(u"❌ сохранение не удалось ("_s + what + u"): "_s + QString::fromUtf8(error.what())));
        StoreHealth::shared().recordSaveFailure(error, what);
        throw MeetingImportError::failed(u"встреча не сохранилась в архиве."_s);
    }
    co_return MeetingImporter::Imported{meeting, stored.path};
}

QCoro::Task<RecordingImport::Outcome> RecordingImport::importWithOutcome(AppState &state, QString source,
                                                                         MeetingImporter::Options options)
{
    if (state.importingSourceName())
        co_return Busy{};
    const QString sourceName = sourceNameOf(source, options);
    const CancellationToken token =
        state.registerOperation(OperationChannel::recordingImport, OperationScope::source(sourceName));
    state.publishProgress(ProgressChannel::meetingImport, preparingMessage);

    QPointer<AppState> guard(&state);
    // Called on the worker thread; a late report of a finished import changes nothing.
    ImportedTrack::Progress progress = [guard, sourceName](double fraction) {
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, sourceName, fraction] {
                if (guard && guard->importingSourceName() == sourceName)
                    guard->publishProgress(ProgressChannel::meetingImport, preparingMessage, fraction);
            },
            Qt::QueuedConnection);
    };

    Outcome outcome = Cancelled{};
    std::optional<MeetingImporter::Imported> imported;
    const QString recordingsRoot = AppSettings::StorageLocation::current().recordingsRoot;
    try {
        imported = co_await importRecording(source, options, state.mainContext(), recordingsRoot, progress, token);
        outcome = Created{imported->meeting.id()};
    } catch (const CancellationError &) {
        outcome = Cancelled{};
    } catch (const MeetingImportError &error) {
        if (error.kind() == MeetingImportError::Kind::duplicate)
            outcome = Duplicate{error.existingID(), error.existingTitle()};
        else if (error.kind() == MeetingImportError::Kind::noSpeech)
            outcome = NoSpeech{};
        else
            outcome = Failed{error.message()};
    } catch (const std::exception &error) {
        outcome = Failed{describeException(std::current_exception())};
    }
    if (!guard)
        co_return outcome;
    state.publishProgress(ProgressChannel::meetingImport, std::nullopt);
    state.releaseOperation(OperationChannel::recordingImport);
    if (imported)
        state.queueImportedMeeting(*imported);
    co_return outcome;
}

void RecordingImport::install(AppState &state, Interaction interaction)
{
    if (!interaction.confirm)
        interaction.confirm = &confirmByMessageBox;
    QPointer<AppState> guard(&state);
    state.setRecordingImporter([guard, interaction](QString source, MeetingImporter::Options options) -> QCoro::Task<> {
        const QString busyTitle = u"Идёт импорт"_s;
        const QString busyText = u"Дождитесь окончания текущего импорта, затем повторите."_s;
        for (;;) {
            if (!guard)
                co_return;
            const Outcome outcome = co_await importWithOutcome(*guard, source, options);
            if (!guard)
                co_return;
            const QString fileName = QFileInfo(source).fileName();
            if (const auto *duplicate = std::get_if<Duplicate>(&outcome)) {
                if (!interaction.confirm(u"Эта запись уже импортирована"_s, u"Файл «"_s + fileName
                                                                                 + u"» уже есть в архиве — «"_s
                                                                                 + duplicate->title
                                                                                 + u"». Импортировать ещё раз?"_s))
                    co_return;
                options.allowDuplicate = true;
                continue;
            }
            if (std::holds_alternative<NoSpeech>(outcome)) {
                if (!interaction.confirm(u"В файле не найдено речи"_s,
                                         u"В «"_s + fileName
                                             + u"» слышна только тишина. Очень тихая запись тоже может распознаться — "
                                               "импортировать всё равно?"_s))
                    co_return;
                options.allowSilent = true;
                continue;
            }
            if (const auto *failed = std::get_if<Failed>(&outcome))
                guard->presentError(failed->message, u"Не удалось импортировать запись"_s);
            else if (std::holds_alternative<Busy>(outcome))
                inform(interaction, busyTitle, busyText);
            co_return;
        }
    });
}

void RecordingImport::installInApplication(AppState &state)
{
    install(state);
    QPointer<AppState> guard(&state);
    ShellSlots::shared().chooseRecordingToImport = [guard] {
        if (guard)
            guard->showImportPanel();
    };
}

} // namespace sayloom
