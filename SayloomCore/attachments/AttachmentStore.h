#pragma once

#include "foundation/Error.h"
#include "records/Attachment.h"
#include "records/Meeting.h"
#include "records/Project.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <variant>

namespace sayloom {

class ModelContext;

// The files and notes attached to meetings and projects: each in a folder of its own,
// "Attachments/<ID>" under the data folder, with an `Attachment` record created only once its
// file is in place and its text taken. File work and the reading of added files run on a worker;
// records and contexts are touched on the main thread only, and looked at again after every wait.
namespace AttachmentStore {

// What an attachment belongs to: exactly one meeting or one project.
using Owner = std::variant<Meeting, Project>;

class Failure : public Error {
public:
    enum class Case { tooLarge, writeFailed, emptyName, sourceUnreadable, ownerGone };

    static Failure tooLarge(qint64 bytes);
    static Failure writeFailed(const QString &description);
    static Failure emptyName();
    static Failure sourceUnreadable();
    static Failure ownerGone();

    Case failureCase() const { return m_case; }

private:
    Failure(Case failureCase, QString message) : Error(std::move(message)), m_case(failureCase) {}
    Case m_case;
};

inline constexpr qint64 maxBytes = 200 * 1024 * 1024;       // a size equal to it is accepted
inline constexpr qsizetype maxNameLength = 120;              // graphemes of a display name
inline constexpr qint64 maxNoteBytes = 5 * 1024 * 1024;      // larger notes are not loaded for editing
inline constexpr double orphanGraceSeconds = 900;            // younger folders are never swept
inline constexpr qsizetype maxStoredNameBytes = 180;         // UTF-8 bytes of a stored name before its extension

// Copies a chosen file (a regular file only, opened once) into a new attachment of `owner`.
QCoro::Task<Attachment> addFile(QString sourcePath, std::optional<QString> displayName, Owner owner,
                                ModelContext *context);
// Writes a Markdown note as a new attachment of `owner`.
QCoro::Task<Attachment> addNote(QString displayName, QString text, Owner owner, ModelContext *context);
// Rewrites a note or text attachment; other kinds are left alone.
QCoro::Task<void> updateNote(Attachment attachment, QString text, ModelContext *context);
// Takes the text again when the file changed since it was last read (or could not be read).
QCoro::Task<void> refreshText(Attachment attachment, ModelContext *context);
// Changes the display name only; the stored file keeps its name. Throws `emptyName`, and
// `writeFailed` when the change cannot be saved (then it is taken back).
void rename(Attachment attachment, const QString &name, ModelContext &context);
// Deletes the record and, once that is saved, its folder. A failed save is taken back and reported
// to the store-health alert; the folder then stays.
void remove(Attachment attachment, ModelContext &context);

QString storedText(const Attachment &attachment);
// The text of an editable attachment for the editor; none when it is no editable text, is larger
// than `maxNoteBytes`, or cannot be read or decoded (an empty editor would overwrite it).
std::optional<QString> noteText(const Attachment &attachment);

QList<Attachment> attachmentsOf(const Owner &owner);   // newest first
QList<std::pair<Project, QList<Attachment>>> inheritedMaterials(const Meeting &meeting, const QList<Project> &allProjects);

// Folders of the live attachments, taken before their owner is deleted; removed after that save.
QStringList folderURLs(const QList<Attachment> &attachments);
void removeFolders(const QStringList &folders);
// Removes attachment folders that no record names and that are older than the grace time; never
// while an addition is under way in them. Answers how many were removed.
int sweepOrphanFolders(ModelContext &context);

QString validatedName(const QString &name);
QString safeFileName(const QString &displayName, const QString &fileExtension);

} // namespace AttachmentStore

} // namespace sayloom
