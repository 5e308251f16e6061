#include "attachments/AttachmentStore.h"

#include "attachments/AttachmentText.h"
#include "foundation/Actor.h"
#include "foundation/UnicodeText.h"
#include "foundation/UuidText.h"
#include "projects/ProjectTree.h"
#include "settings/AppSettings.h"
#include "storage/ByteSizeText.h"
#include "storage/OwnerOnlyFiles.h"
#include "storage/StorageManager.h"
#include "storage/StoreHealth.h"
#include "store/ModelContext.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sayloom::AttachmentStore {

Failure Failure::tooLarge(qint64 bytes)
{
    return Failure(Case::tooLarge, u"Файл слишком большой ("_s + ByteSizeText::format(bytes) + u") — предел "_s
                                       + ByteSizeText::format(maxBytes) + u"."_s);
}

Failure Failure::writeFailed(const QString &description)
{
    return Failure(Case::writeFailed, u"Не удалось сохранить вложение: "_s + description);
}

Failure Failure::emptyName()
{
    return Failure(Case::emptyName, u"У вложения должно быть название."_s);
}

Failure Failure::sourceUnreadable()
{
    return Failure(Case::sourceUnreadable, u"Не удалось прочитать выбранный файл."_s);
}

Failure Failure::ownerGone()
{
    return Failure(Case::ownerGone, u"Встреча или проект, к которым добавляется вложение, больше не существует."_s);
}

namespace {

// File work and the reading of added files, off the main thread and in order.
Actor &fileWorker()
{
    // Never destroyed: the worker must outlive every await, up to the end of the process.
    static Actor *worker = new Actor(u"attachments"_s);
    return *worker;
}

// Folder names of additions under way (main thread only): the orphan sweep leaves them alone.
QSet<QString> &additionsInProgress()
{
    static QSet<QString> names;
    return names;
}

class AdditionInProgress {
public:
    explicit AdditionInProgress(QString name) : m_name(std::move(name)) { additionsInProgress().insert(m_name); }
    ~AdditionInProgress() { additionsInProgress().remove(m_name); }
    AdditionInProgress(const AdditionInProgress &) = delete;
    AdditionInProgress &operator=(const AdditionInProgress &) = delete;

private:
    QString m_name;
};

QString attachmentsFolder()
{
    return AppSettings::StorageLocation::current().attachmentsDir();
}

bool ownerIsLive(const Owner &owner)
{
    return std::visit([](const auto &record) { return record.isLive(); }, owner);
}

// Writes bytes atomically into the folder (made when missing), the file for its owner only.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    if (!OwnerOnlyFiles::makeFolder(QFileInfo(path).path()))
        throw Failure::writeFailed(u"не удалось создать папку вложения."_s);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Failure::writeFailed(file.errorString());
    OwnerOnlyFiles::restrictFile(path);
}

// Copies a regular file, opened once, at most `maxBytes` + 1 bytes; answers the bytes copied.
qint64 copySource(const QString &source, const QString &destination)
{
    // Not blocking, so that a pipe or device never holds the open; the type is checked on this
    // very descriptor, and the file read is the file checked.
    const int descriptor = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0)
        throw Failure::sourceUnreadable();
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    QFile input;
    if (!input.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        throw Failure::sourceUnreadable();
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0)
        throw Failure::sourceUnreadable();
    if (qint64(status.st_size) > maxBytes)
        throw Failure::tooLarge(qint64(status.st_size));
    if (!OwnerOnlyFiles::makeFolder(QFileInfo(destination).path()))
        throw Failure::writeFailed(u"не удалось создать папку вложения."_s);
    QSaveFile output(destination);
    if (!output.open(QIODevice::WriteOnly))
        throw Failure::writeFailed(output.errorString());
    qint64 copied = 0;
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    while (copied <= maxBytes) {
        const qint64 wanted = std::min<qint64>(chunk.size(), maxBytes + 1 - copied);
        const qint64 got = input.read(chunk.data(), wanted);
        if (got < 0)
            throw Failure::sourceUnreadable();
        if (got == 0)
            break;
        if (output.write(chunk.constData(), got) != got)
            throw Failure::writeFailed(output.errorString());
        copied += got;
    }
    if (copied > maxBytes) {
        output.cancelWriting();
        throw Failure::tooLarge(copied);
    }
    if (!output.commit())
        throw Failure::writeFailed(output.errorString());
    OwnerOnlyFiles::restrictFile(destination);
    return copied;
}

void removeFolder(const QString &folder)
{
    QDir(folder).removeRecursively();
}

void applyResult(Attachment &attachment, const AttachmentText::Result &result)
{
    attachment.setExtractedText(result.text);
    attachment.setTextChars(graphemeCount(result.text));
    attachment.setExtractionRaw(Attachment::rawValue(result.outcome));
    attachment.setTextTruncated(result.truncated);
}

// The fields a text update touches, to put back after a failed save.
struct TextFields {
    QString extractedText;
    qint64 textChars;
    QString extractionRaw;
    bool textTruncated;
    QString textSignature;
    qint64 byteSize;
    Date updatedAt;

    static TextFields of(const Attachment &attachment)
    {
        return {attachment.extractedText(), attachment.textChars(), attachment.extractionRaw(),
                attachment.textTruncated(), attachment.textSignature(), attachment.byteSize(), attachment.updatedAt()};
    }
    void restore(Attachment &attachment) const
    {
        attachment.setExtractedText(extractedText);
        attachment.setTextChars(textChars);
        attachment.setExtractionRaw(extractionRaw);
        attachment.setTextTruncated(textTruncated);
        attachment.setTextSignature(textSignature);
        attachment.setByteSize(byteSize);
        attachment.setUpdatedAt(updatedAt);
    }
};

// Saves; on failure puts back only this operation's changes (`undo`; the whole context when it
// held nothing else), reports to the store-health alert and answers the failure's text.
std::optional<QString> saveOwnChanges(ModelContext &context, bool hadOtherChanges, const std::function<void()> &undo,
                                      const QString &what)
{
    try {
        context.save();
        return std::nullopt;
    } catch (const std::exception &error) {
        undo();
        if (!hadOtherChanges)
            context.rollback();
        StoreHealth::shared().recordSaveFailure(error, what);
        return describeException(std::current_exception());
    }
}

Attachment insertRecord(const QUuid &id, const QString &name, const QString &fileName, qint64 size,
                        const AttachmentText::Result &result, const QString &signature, const Owner &owner,
                        ModelContext &context, const QString &folder)
{
    if (!ownerIsLive(owner)) {
        removeFolder(folder);
        throw Failure::ownerGone();
    }
    const bool hadOtherChanges = context.hasChanges();
    const Date now = Date::now();
    std::optional<Meeting> meeting;
    std::optional<Project> project;
    if (const auto *ownerMeeting = std::get_if<Meeting>(&owner))
        meeting = *ownerMeeting;
    else
        project = std::get<Project>(owner);
    Attachment attachment(id, name, fileName, size, now, now, meeting, project);
    applyResult(attachment, result);
    attachment.setTextSignature(result.outcome == Attachment::Extraction::skipped ? QString() : signature);
    if (!attachment.isLive())
        context.insert(attachment);
    const auto failure = saveOwnChanges(context, hadOtherChanges, [&] { context.remove(attachment); },
                                        u"добавление материала"_s);
    if (failure) {
        removeFolder(folder);
        throw Failure::writeFailed(*failure);
    }
    return attachment;
}

} // namespace

QString validatedName(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        throw Failure::emptyName();
    return leadingGraphemes(trimmed, maxNameLength);
}

QString safeFileName(const QString &displayName, const QString &fileExtension)
{
    QString name = displayName;
    for (const QChar separator : {QChar(u'/'), QChar(u'\\'), QChar(u':'), QChar(0), QChar(u'\n'), QChar(u'\r'), QChar(u'\t')})
        name.replace(separator, u' ');
    name = name.trimmed();
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    if (name.isEmpty())
        name = u"Вложение"_s;
    while (name.toUtf8().size() > maxStoredNameBytes) {
        const qsizetype count = graphemeCount(name);
        name = leadingGraphemes(name, count - 1);
    }
    const QString extension = fileExtension.toLower();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString ownExtension = dot >= 0 ? name.mid(dot + 1).toLower() : QString();
    if (!extension.isEmpty() && extension != ownExtension)
        name += u'.' + extension;
    return name;
}

QCoro::Task<Attachment> addFile(QString sourcePath, std::optional<QString> displayName, Owner owner,
                                ModelContext *context)
{
    const QFileInfo source(sourcePath);
    if (!source.exists() || source.isDir())
        throw Failure::sourceUnreadable();
    const QString name = validatedName(displayName ? *displayName : source.completeBaseName());
    const QString extension = source.suffix().isEmpty() ? u"dat"_s : source.suffix();
    const QString fileName = safeFileName(name, extension);
    const QUuid id = QUuid::createUuid();
    const QString folder = attachmentsFolder() + u'/' + uuidText(id);
    const QString destination = folder + u'/' + fileName;
    AdditionInProgress guard(uuidText(id));
    const bool readDocuments = AppSettings::attachmentDocumentText();
    struct Copied {
        qint64 size;
        AttachmentText::Result result;
        QString signature;
    };
    auto job = [sourcePath, destination, extension, readDocuments, folder]() {
        try {
            const qint64 size = copySource(sourcePath, destination);
            AttachmentText::Result result = AttachmentText::extract(destination, extension, readDocuments);
            return Copied{size, std::move(result), AttachmentText::signature(destination)};
        } catch (...) {
            removeFolder(folder);
            throw;
        }
    };
    const Copied copied = co_await fileWorker().run(std::move(job));
    co_return insertRecord(id, name, fileName, copied.size, copied.result, copied.signature, owner, *context, folder);
}

QCoro::Task<Attachment> addNote(QString displayName, QString text, Owner owner, ModelContext *context)
{
    const QString name = validatedName(displayName);
    const QString fileName = safeFileName(name, u"md"_s);
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() > maxBytes)
        throw Failure::tooLarge(bytes.size());
    const QUuid id = QUuid::createUuid();
    const QString folder = attachmentsFolder() + u'/' + uuidText(id);
    const QString path = folder + u'/' + fileName;
    AdditionInProgress guard(uuidText(id));
    auto job = [path, bytes, folder]() {
        try {
            writeBytes(path, bytes);
        } catch (...) {
            removeFolder(folder);
            throw;
        }
    };
    co_await fileWorker().run(std::move(job));
    const AttachmentText::Result result = AttachmentText::extract(path, u"md"_s, true);
    co_return insertRecord(id, name, fileName, bytes.size(), result, AttachmentText::signature(path), owner, *context,
                           folder);
}

QCoro::Task<void> updateNote(Attachment attachment, QString text, ModelContext *context)
{
    const QString extension = attachment.fileExtension();
    if (!AttachmentText::isEditableText(AttachmentText::kindFromExtension(extension)))
        co_return;
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() > maxBytes)
        throw Failure::tooLarge(bytes.size());
    const auto path = attachment.fileURL();
    if (!path)
        throw Failure::writeFailed(u"у вложения нет файла."_s);
    const QString target = *path;
    auto job = [target, bytes]() {
        QFile old(target);
        std::optional<QByteArray> previous;
        if (old.open(QIODevice::ReadOnly))
            previous = old.readAll();
        writeBytes(target, bytes);
        return previous;
    };
    const std::optional<QByteArray> previous = co_await fileWorker().run(std::move(job));
    if (!attachment.isLive())
        co_return;
    const TextFields before = TextFields::of(attachment);
    const bool hadOtherChanges = context->hasChanges();
    const AttachmentText::Result result = AttachmentText::extract(target, extension, true);
    attachment.setByteSize(bytes.size());
    attachment.setUpdatedAt(Date::now());
    applyResult(attachment, result);
    attachment.setTextSignature(AttachmentText::signature(target));
    const auto failure = saveOwnChanges(*context, hadOtherChanges, [&] { before.restore(attachment); },
                                        u"сохранение заметки"_s);
    if (failure) {
        // The file goes back to the text the record still describes.
        if (previous) {
            try {
                writeBytes(target, *previous);
            } catch (const std::exception &) {
            }
        }
        throw Failure::writeFailed(*failure);
    }
}

QCoro::Task<void> refreshText(Attachment attachment, ModelContext *context)
{
    if (!attachment.isLive())
        co_return;
    const auto path = attachment.fileURL();
    if (!path)
        co_return;
    const QString location = *path;
    const QString extension = attachment.fileExtension();
    const QString signatureNow = AttachmentText::signature(location);
    if (signatureNow == attachment.textSignature())
        co_return;
    const bool readDocuments = AppSettings::attachmentDocumentText();
    if (!readDocuments && AttachmentText::isDocument(AttachmentText::kindFromExtension(extension)))
        co_return;
    auto job = [location, extension, readDocuments]() {
        return AttachmentText::extract(location, extension, readDocuments);
    };
    const AttachmentText::Result result = co_await fileWorker().run(std::move(job));
    if (!attachment.isLive())
        co_return;
    const TextFields before = TextFields::of(attachment);
    const bool hadOtherChanges = context->hasChanges();
    if (result.outcome == Attachment::Extraction::failed) {
        attachment.setExtractionRaw(Attachment::rawValue(result.outcome));
    } else {
        applyResult(attachment, result);
        attachment.setTextSignature(signatureNow);
        const QFileInfo info(location);
        if (info.exists())
            attachment.setByteSize(info.size());
    }
    saveOwnChanges(*context, hadOtherChanges, [&] { before.restore(attachment); }, u"обновление текста материала"_s);
}

void rename(Attachment attachment, const QString &name, ModelContext &context)
{
    const QString validated = validatedName(name);
    if (!attachment.isLive())
        return;
    const QString oldName = attachment.name();
    const Date oldUpdatedAt = attachment.updatedAt();
    const bool hadOtherChanges = context.hasChanges();
    attachment.setName(validated);
    attachment.setUpdatedAt(Date::now());
    const auto failure = saveOwnChanges(
        context, hadOtherChanges,
        [&] {
            attachment.setName(oldName);
            attachment.setUpdatedAt(oldUpdatedAt);
        },
        u"переименование материала"_s);
    if (failure)
        throw Failure::writeFailed(*failure);
}

void remove(Attachment attachment, ModelContext &context)
{
    if (!attachment.isLive())
        return;
    const QString folder = attachment.folderURL();
    const bool hadOtherChanges = context.hasChanges();
    context.remove(attachment);
    try {
        context.save();
    } catch (const std::exception &error) {
        // A deletion cannot be taken back alone: the context is rolled back only when it held
        // nothing else. Either way the file stays, so no record ever loses its folder.
        if (!hadOtherChanges)
            context.rollback();
        StoreHealth::shared().recordSaveFailure(error, u"удаление материала"_s);
        return;
    }
    removeFolder(folder);
}

QString storedText(const Attachment &attachment)
{
    return attachment.isLive() ? attachment.extractedText() : QString();
}

std::optional<QString> noteText(const Attachment &attachment)
{
    if (!AttachmentText::isEditableText(AttachmentText::kindFromExtension(attachment.fileExtension())))
        return std::nullopt;
    if (attachment.byteSize() > maxNoteBytes)
        return std::nullopt;
    const auto path = attachment.fileURL();
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Read only up to the limit, whatever the record says of the file's size.
    const QByteArray bytes = file.read(maxNoteBytes + 1);
    if (bytes.size() > maxNoteBytes || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return AttachmentText::decodeText(bytes);
}

QList<Attachment> attachmentsOf(const Owner &owner)
{
    QList<Attachment> list = liveModels(std::visit([](const auto &record) { return record.attachments(); }, owner));
    std::stable_sort(list.begin(), list.end(),
                     [](const Attachment &a, const Attachment &b) { return a.createdAt() > b.createdAt(); });
    return list;
}

QList<std::pair<Project, QList<Attachment>>> inheritedMaterials(const Meeting &meeting, const QList<Project> &allProjects)
{
    QList<std::pair<Project, QList<Attachment>>> result;
    if (!meeting.isLive())
        return result;
    const QList<Project> own = liveModels(meeting.projects());
    if (own.isEmpty())
        return result;
    const ProjectTree tree(allProjects);
    QHash<QUuid, Project> byId;
    for (const Project &project : allProjects) {
        if (!byId.contains(project.id()))
            byId.insert(project.id(), project);
    }
    QSet<QUuid> seen;
    QList<Project> collected;
    auto collect = [&](const Project &project) {
        if (!seen.contains(project.id())) {
            seen.insert(project.id());
            collected.append(project);
        }
    };
    for (const Project &project : own) {
        collect(project);
        for (const ProjectTree::Node &node : tree.path(project.id())) {
            const auto found = byId.constFind(node.id);
            if (found != byId.cend())
                collect(*found);
        }
    }
    for (const Project &project : collected) {
        QList<Attachment> attachments = attachmentsOf(Owner(project));
        if (!attachments.isEmpty())
            result.append({project, std::move(attachments)});
    }
    std::stable_sort(result.begin(), result.end(), [](const auto &a, const auto &b) {
        return a.first.name().toUcs4() < b.first.name().toUcs4();
    });
    return result;
}

QStringList folderURLs(const QList<Attachment> &attachments)
{
    QStringList folders;
    for (const Attachment &attachment : attachments) {
        if (attachment.isLive())
            folders.append(attachment.folderURL());
    }
    return folders;
}

void removeFolders(const QStringList &folders)
{
    for (const QString &folder : folders)
        removeFolder(folder);
}

int sweepOrphanFolders(ModelContext &context)
{
    const QDir root(attachmentsFolder());
    if (!root.exists())
        return 0;
    const double cutOff = Date::now().secondsSince1970() - orphanGraceSeconds;
    QStringList candidates;
    for (const QFileInfo &entry : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (additionsInProgress().contains(entry.fileName()))
            continue;
        const QDateTime modified = entry.lastModified();
        if (!modified.isValid() || modified.toMSecsSinceEpoch() / 1000.0 < cutOff)
            candidates.append(entry.fileName());
    }
    QSet<QString> known;
    try {
        FetchDescriptor<Attachment> descriptor;
        descriptor.propertiesToFetch = {u"id"_s};
        for (const Attachment &attachment : context.fetch(descriptor))
            known.insert(uuidText(attachment.id()));
    } catch (const std::exception &) {
        known.clear();
    }
    int removed = 0;
    for (const QString &name : StorageManager::orphanNames(candidates, known)) {
        if (QDir(root.filePath(name)).removeRecursively())
            ++removed;
    }
    return removed;
}

} // namespace sayloom::AttachmentStore
