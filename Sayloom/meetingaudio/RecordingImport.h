#pragma once

#include "appstate/MeetingImporter.h"
#include "foundation/Cancellation.h"
#include "meetingaudio/ImportedTrack.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <variant>

namespace sayloom {

class AppState;
class ModelContext;

// Importing one audio or video file as a new meeting, and the application's interactive import.
namespace RecordingImport {

// The one import operation (the application and the command line): inspects the file and writes
// its track on a worker thread, refuses a file imported before unless allowed, then inserts and
// saves the meeting in `context` on the calling (main) thread. A save that fails takes the meeting
// back out of the context, removes its folder, reports to the store health and throws `failed`.
QCoro::Task<MeetingImporter::Imported> importRecording(QString source, MeetingImporter::Options options,
                                                       ModelContext &context, QString recordingsRoot,
                                                       ImportedTrack::Progress progress, CancellationToken token);

// How one import ended.
struct Created { QUuid id; };
struct Duplicate { QUuid id; QString title; };
struct Failed { QString message; };
struct NoSpeech {};
struct Busy {};
struct Cancelled {};
using Outcome = std::variant<Created, Duplicate, Failed, NoSpeech, Busy, Cancelled>;

// The questions an interactive import asks. None: message boxes.
struct Interaction {
    // An informational alert with one "OK".
    std::function<void(const QString &title, const QString &text)> inform;
    // A warning with "Импортировать" and "Отмена"; true for "Импортировать".
    std::function<bool(const QString &title, const QString &text)> confirm;
    // An informational question with two buttons, `accept` first and default; true for `accept`.
    std::function<bool(const QString &title, const QString &text, const QString &accept, const QString &reject)> ask;
};

// The interaction's notice, or an informational message box without one.
void inform(const Interaction &interaction, const QString &title, const QString &text);
// The interaction's question, or an informational message box with the two buttons without one.
bool ask(const Interaction &interaction, const QString &title, const QString &text, const QString &accept,
         const QString &reject);

// The import with its outcome (never throws): one at a time, registered as the state's import
// operation with its progress line; a created meeting is queued for transcription.
QCoro::Task<Outcome> importWithOutcome(AppState &state, QString source, MeetingImporter::Options options);

// Installs the interactive import as the state's recording importer: the outcome answered with
// alerts, a duplicate or silent file imported again when the user says so.
void install(AppState &state, Interaction interaction = {});

// The application's wiring: `install` with message boxes, and the menu's import entry opening
// the state's import panel.
void installInApplication(AppState &state);

} // namespace RecordingImport

} // namespace sayloom
