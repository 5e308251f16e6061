#include "AttachmentCommands.h"

#include "CommandChain.h"
#include "CommandLineOutput.h"
#include "NotesExport.h"
#include "SingleInstanceGuard.h"
#include "StoreRepairCommands.h"
#include "attachments/AttachmentText.h"
#include "attachments/DocumentTextChild.h"
#include "foundation/UnicodeText.h"
#include "foundation/UuidText.h"
#include "storage/PersistenceController.h"
#include "store/ModelContext.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

const QString usageText = u"Использование: --attachment-text <путь к файлу> [--full]\n"_s;

QString ownerText(const Attachment &attachment)
{
    if (const auto meeting = attachment.meeting())
        return u"встреча «"_s + meeting->title() + u'»';
    if (const auto project = attachment.project())
        return u"проект «"_s + project->name() + u'»';
    return u"БЕЗ ВЛАДЕЛЬЦА"_s;
}

// The child's side of a document read: the result as one JSON line, nothing else.
int runChild(const QString &path)
{
    const QByteArray fault = qgetenv(DocumentTextChild::childFaultVariable);
    if (fault == "crash")
        std::abort();
    if (fault == "spin") {
        volatile quint64 counter = 0;
        for (;;)
            counter = counter + 1;
    }
    const AttachmentText::Result result = AttachmentText::extract(path, std::nullopt, true);
    QFile output;
    if (!output.open(stdout, QIODevice::WriteOnly))
        return 1;
    output.write(DocumentTextChild::resultLine(result));
    output.flush();
    return 0;
}

int attachmentText(const ProgramArguments &arguments)
{
    const auto path = arguments.requiredValue(u"--attachment-text");
    if (!path) {
        writeStandardError(usageText);
        return 1;
    }
    if (qEnvironmentVariableIsSet(DocumentTextChild::childModeVariable))
        return runChild(*path);
    writeStandardOutput(attachmentTextReport(*path, arguments.contains(u"--full")));
    return 0;
}

int listAttachments(const ProgramArguments &arguments)
{
    refuseIfAppIsRunning(arguments);
    // A store that cannot be opened or read ends the command with its reason (status 1): an
    // unreadable archive must not pass for one without materials.
    QList<Attachment> attachments;
    try {
        attachments = commandStore().container().mainContext().fetch(FetchDescriptor<Attachment>());
    } catch (const CommandExit &) {
        throw;
    } catch (const std::exception &error) {
        writeStandardError(u"Не удалось прочитать материалы: "_s + describeException(std::current_exception()) + u'\n');
        return 1;
    }
    std::stable_sort(attachments.begin(), attachments.end(),
                     [](const Attachment &a, const Attachment &b) { return a.createdAt() > b.createdAt(); });
    writeStandardOutput(attachmentListingText(attachments));
    return 0;
}

} // namespace

QString attachmentTextReport(const QString &path, bool full)
{
    const QFileInfo info(path);
    const AttachmentText::Kind kind = AttachmentText::kindFromExtension(info.suffix());
    const AttachmentText::Result result = AttachmentText::extract(info.absoluteFilePath(), std::nullopt, true);
    QString text = u"Файл: "_s + info.fileName() + u"\nТип: "_s + AttachmentText::displayName(kind) + u" ("_s
                   + AttachmentText::rawValue(kind) + u"), правится в приложении: "_s
                   + (AttachmentText::isEditableText(kind) ? u"да"_s : u"нет"_s) + u"\nИсход: "_s
                   + Attachment::rawValue(result.outcome) + (result.truncated ? u" (обрезано по потолку)"_s : QString())
                   + u"\nСимволов текста: "_s + QString::number(graphemeCount(result.text)) + u'\n';
    text += (full ? result.text : leadingGraphemes(result.text, 2000)) + u'\n';
    return text;
}

QString attachmentListingText(const QList<Attachment> &attachments)
{
    if (attachments.isEmpty())
        return u"Материалов нет.\n"_s;
    QString text = u"Материалов: "_s + QString::number(attachments.size()) + u'\n';
    for (const Attachment &attachment : attachments) {
        const AttachmentText::Kind kind = AttachmentText::kindFromExtension(attachment.fileExtension());
        const auto path = attachment.fileURL();
        text += uuidText(attachment.id()).left(8) + u"  "_s + attachment.name() + u'\n';
        text += u"    "_s + AttachmentText::displayName(kind) + u" · "_s + attachment.fileName() + u" · "_s
                + QString::number(attachment.byteSize()) + u" Б · текст: "_s + Attachment::rawValue(attachment.extraction())
                + u" ("_s + QString::number(attachment.textChars()) + u" симв.)"_s
                + (attachment.textTruncated() ? u" обрезан"_s : QString())
                + (!path || !QFileInfo::exists(*path) ? u" · ФАЙЛ НЕ НАЙДЕН"_s : QString()) + u'\n';
        text += u"    "_s + ownerText(attachment) + u" · добавлен "_s + NotesExport::meetingDateText(attachment.createdAt()) + u'\n';
    }
    return text;
}

void addAttachmentCommands(CommandChain &chain)
{
    chain.add({.position = {CommandStage::Chain, 2},
               .names = {u"--attachment-text"_s},
               .synopsis = u"--attachment-text <файл> [--full]"_s,
               .summary = u"текст, который приложение извлекает из файла"_s,
               .matches = Command::whenPresent(u"--attachment-text"_s),
               .run = attachmentText});
    chain.add({.position = {CommandStage::Chain, 40},
               .names = {u"--list-attachments"_s},
               .synopsis = u"--list-attachments [--force]"_s,
               .summary = u"материалы встреч и проектов"_s,
               .matches = Command::whenPresent(u"--list-attachments"_s),
               .run = listAttachments});
}

} // namespace sayloom
