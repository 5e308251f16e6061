#include "MaterialsStoreTest.h"

#include "attachments/AttachmentStore.h"
#include "attachments/AttachmentText.h"
#include "foundation/UuidText.h"
#include "settings/AppSettings.h"
#include "storage/ByteSizeText.h"
#include "store/ModelContext.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using testing::ArchiveFixture;
using testing::runSync;
using Failure = AttachmentStore::Failure;

class AttachmentStoreTest : public testing::MaterialsStoreTest {
protected:
    QString source(const QString &name, const QByteArray &bytes) { return testing::writeTestFile(sources.filePath(name), bytes); }
    QString sparseSource(const QString &name, qint64 size) { return testing::writeSparseFile(sources.filePath(name), size); }
    QStringList attachmentFolders() const
    {
        return QDir(data.filePath(u"Attachments"_s)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
    Failure::Case failureOf(const std::function<void()> &action)
    {
        try {
            action();
        } catch (const Failure &failure) {
            return failure.failureCase();
        }
        ADD_FAILURE() << "no failure";
        return Failure::Case::writeFailed;
    }
    void breakAttachmentSaves()
    {
        ASSERT_TRUE(archive.runSql(u"CREATE TRIGGER refuse BEFORE INSERT ON ZATTACHMENT BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                                   "CREATE TRIGGER refuseChange BEFORE UPDATE ON ZATTACHMENT BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                                   "CREATE TRIGGER refuseDelete BEFORE DELETE ON ZATTACHMENT BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s));
    }

    QTemporaryDir sources;
    Meeting meeting = archive.meeting(u"Планёрка"_s, 1'700'000'000);
};

TEST_F(AttachmentStoreTest, AddsAFileWithItsText)
{
    const QString path = source(u"Отчёт.final.txt"_s, "Итоги квартала");
    const Attachment attachment =
        runSync(AttachmentStore::addFile(path, std::nullopt, AttachmentStore::Owner(meeting), &archive.context()));
    EXPECT_EQ(attachment.name(), u"Отчёт.final"_s);
    EXPECT_EQ(attachment.fileName(), u"Отчёт.final.txt"_s);
    EXPECT_EQ(attachment.byteSize(), QByteArray("Итоги квартала").size());
    EXPECT_EQ(attachment.extractedText(), u"Итоги квартала"_s);
    EXPECT_EQ(attachment.textChars(), 14);
    EXPECT_EQ(attachment.extractionRaw(), u"ok"_s);
    EXPECT_EQ(attachment.meeting(), meeting);
    EXPECT_FALSE(archive.context().hasChanges());
    const QString stored = *attachment.fileURL();
    EXPECT_EQ(attachment.textSignature(), AttachmentText::signature(stored));
    EXPECT_EQ(QFileInfo(stored).permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther | QFile::ReadOther),
              QFileDevice::Permissions());
    // The record reached the file on disk.
    archive.reopen();
    EXPECT_EQ(archive.context().fetchCount(FetchDescriptor<Attachment>()), 1);
}

TEST_F(AttachmentStoreTest, FilesWithoutExtensionAreStoredAsDat)
{
    const QString path = source(u"report"_s, "plain words");
    const Attachment attachment =
        runSync(AttachmentStore::addFile(path, std::nullopt, AttachmentStore::Owner(meeting), &archive.context()));
    EXPECT_EQ(attachment.fileName(), u"report.dat"_s);
    EXPECT_EQ(attachment.extractionRaw(), u"ok"_s);
}

TEST_F(AttachmentStoreTest, RefusedSources)
{
    EXPECT_EQ(failureOf([&] {
                  runSync(AttachmentStore::addFile(sources.path(), std::nullopt, AttachmentStore::Owner(meeting),
                                                   &archive.context()));
              }),
              Failure::Case::sourceUnreadable);
    EXPECT_EQ(failureOf([&] {
                  runSync(AttachmentStore::addFile(sources.filePath(u"none"_s), std::nullopt,
                                                   AttachmentStore::Owner(meeting), &archive.context()));
              }),
              Failure::Case::sourceUnreadable);
    const QString fifo = sources.filePath(u"pipe.txt"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A pipe would hold an ordinary open until a writer came; it is refused instead.
    EXPECT_EQ(failureOf([&] {
                  runSync(AttachmentStore::addFile(fifo, std::nullopt, AttachmentStore::Owner(meeting), &archive.context()));
              }),
              Failure::Case::sourceUnreadable);
    const QString spaces = source(u"x.txt"_s, "x");
    EXPECT_EQ(failureOf([&] {
                  runSync(AttachmentStore::addFile(spaces, u"   "_s, AttachmentStore::Owner(meeting), &archive.context()));
              }),
              Failure::Case::emptyName);
    EXPECT_TRUE(attachmentFolders().isEmpty());
}

TEST_F(AttachmentStoreTest, TwoHundredMebibytesIsTheLimit)
{
    const QString atLimit = sparseSource(u"limit.bin"_s, AttachmentStore::maxBytes);
    const Attachment accepted =
        runSync(AttachmentStore::addFile(atLimit, std::nullopt, AttachmentStore::Owner(meeting), &archive.context()));
    EXPECT_EQ(accepted.byteSize(), AttachmentStore::maxBytes);
    EXPECT_EQ(QFileInfo(*accepted.fileURL()).size(), AttachmentStore::maxBytes);
    AttachmentStore::remove(accepted, archive.context());

    const QString over = sparseSource(u"over.bin"_s, AttachmentStore::maxBytes + 1);
    try {
        runSync(AttachmentStore::addFile(over, std::nullopt, AttachmentStore::Owner(meeting), &archive.context()));
        ADD_FAILURE() << "accepted";
    } catch (const Failure &failure) {
        EXPECT_EQ(failure.failureCase(), Failure::Case::tooLarge);
        EXPECT_EQ(failure.message(), u"Файл слишком большой ("_s + ByteSizeText::format(AttachmentStore::maxBytes + 1)
                                         + u") — предел "_s + ByteSizeText::format(AttachmentStore::maxBytes) + u"."_s);
    }
    EXPECT_TRUE(attachmentFolders().isEmpty());
}

TEST_F(AttachmentStoreTest, NotesAndStoredNames)
{
    struct Case {
        QString name;
        QString displayName;
        QString fileName;
    };
    const Case cases[] = {
        {u"План.MD"_s, u"План.MD"_s, u"План.MD"_s},
        {u"План"_s, u"План"_s, u"План.md"_s},
        {u"///"_s, u"///"_s, u"Вложение.md"_s},
        {u"../notes"_s, u"../notes"_s, u" notes.md"_s},
        {u"я"_s.repeated(100), u"я"_s.repeated(100), u"я"_s.repeated(90) + u".md"_s},
        {u"a"_s.repeated(130), u"a"_s.repeated(120), u"a"_s.repeated(120) + u".md"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const Attachment note =
            runSync(AttachmentStore::addNote(c.name, u"# Текст"_s, AttachmentStore::Owner(meeting), &archive.context()));
        EXPECT_EQ(note.name(), c.displayName);
        EXPECT_EQ(note.fileName(), c.fileName);
        EXPECT_EQ(AttachmentStore::noteText(note), u"# Текст"_s);
        EXPECT_EQ(note.extractedText(), u"# Текст"_s);
    }
}

TEST_F(AttachmentStoreTest, AddingToAMeetingDeletedDuringTheCopyFailsAndLeavesNoFolder)
{
    const QString path = source(u"a.txt"_s, "text");
    auto task = AttachmentStore::addFile(path, std::nullopt, AttachmentStore::Owner(meeting), &archive.context());
    archive.context().remove(meeting);
    archive.context().save();
    EXPECT_EQ(failureOf([&] { runSync(std::move(task)); }), Failure::Case::ownerGone);
    EXPECT_TRUE(attachmentFolders().isEmpty());
}

TEST_F(AttachmentStoreTest, AFailedSaveIsNeverSuccess)
{
    const Attachment kept =
        runSync(AttachmentStore::addNote(u"Заметка"_s, u"старый"_s, AttachmentStore::Owner(meeting), &archive.context()));
    breakAttachmentSaves();

    // Adding: nothing stays, neither record nor folder.
    EXPECT_EQ(failureOf([&] {
                  runSync(AttachmentStore::addNote(u"Вторая"_s, u"текст"_s, AttachmentStore::Owner(meeting),
                                                   &archive.context()));
              }),
              Failure::Case::writeFailed);
    EXPECT_EQ(attachmentFolders(), QStringList{uuidText(kept.id())});
    EXPECT_EQ(AttachmentStore::attachmentsOf(AttachmentStore::Owner(meeting)).size(), 1);

    // Renaming: the old name comes back.
    EXPECT_EQ(failureOf([&] { AttachmentStore::rename(kept, u"Новое"_s, archive.context()); }), Failure::Case::writeFailed);
    EXPECT_EQ(kept.name(), u"Заметка"_s);

    // Rewriting a note: the record and the file keep the old text.
    EXPECT_EQ(failureOf([&] { runSync(AttachmentStore::updateNote(kept, u"новый"_s, &archive.context())); }),
              Failure::Case::writeFailed);
    EXPECT_EQ(kept.extractedText(), u"старый"_s);
    EXPECT_EQ(AttachmentStore::noteText(kept), u"старый"_s);

    // Removing: the record and its folder stay.
    AttachmentStore::remove(kept, archive.context());
    EXPECT_TRUE(kept.isLive());
    EXPECT_EQ(attachmentFolders(), QStringList{uuidText(kept.id())});
    EXPECT_FALSE(archive.context().hasChanges());
}

TEST_F(AttachmentStoreTest, AFailedSaveKeepsOtherPendingWork)
{
    const Attachment kept =
        runSync(AttachmentStore::addNote(u"Заметка"_s, u"текст"_s, AttachmentStore::Owner(meeting), &archive.context()));
    breakAttachmentSaves();
    meeting.setTitle(u"Не сохранено"_s);
    EXPECT_ANY_THROW(AttachmentStore::rename(kept, u"Новое"_s, archive.context()));
    EXPECT_EQ(kept.name(), u"Заметка"_s);
    EXPECT_EQ(meeting.title(), u"Не сохранено"_s);
}

TEST_F(AttachmentStoreTest, RenameUpdateAndRefresh)
{
    const Attachment note =
        runSync(AttachmentStore::addNote(u"Заметка"_s, u"один"_s, AttachmentStore::Owner(meeting), &archive.context()));
    AttachmentStore::rename(note, u"  Переименована  "_s, archive.context());
    EXPECT_EQ(note.name(), u"Переименована"_s);
    EXPECT_EQ(note.fileName(), u"Заметка.md"_s);
    EXPECT_TRUE(QFile::exists(*note.fileURL()));

    runSync(AttachmentStore::updateNote(note, u"два слова"_s, &archive.context()));
    EXPECT_EQ(note.extractedText(), u"два слова"_s);
    EXPECT_EQ(note.byteSize(), QByteArray("два слова").size());

    // Unchanged file: nothing is written.
    runSync(AttachmentStore::refreshText(note, &archive.context()));
    EXPECT_FALSE(archive.context().hasChanges());

    // Changed behind the store's back: the refresh takes the new text and size.
    {
        QFile file(*note.fileURL());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write(" и ещё");
    }
    runSync(AttachmentStore::refreshText(note, &archive.context()));
    EXPECT_EQ(note.extractedText(), u"два слова и ещё"_s);
    EXPECT_EQ(note.byteSize(), QByteArray("два слова и ещё").size());

    // A file that is gone: "failed", with text and signature kept.
    const QString signature = note.textSignature();
    QFile::remove(*note.fileURL());
    runSync(AttachmentStore::refreshText(note, &archive.context()));
    EXPECT_EQ(note.extractionRaw(), u"failed"_s);
    EXPECT_EQ(note.extractedText(), u"два слова и ещё"_s);
    EXPECT_EQ(note.textSignature(), signature);
}

TEST_F(AttachmentStoreTest, DocumentsWaitForTheSetting)
{
    settings.store().setBool(AppSettings::attachmentDocumentTextKey, false);
    const QString path = source(u"a.docx"_s, QByteArray(100, 'x'));
    const Attachment document =
        runSync(AttachmentStore::addFile(path, std::nullopt, AttachmentStore::Owner(meeting), &archive.context()));
    EXPECT_EQ(document.extractionRaw(), u"skipped"_s);
    EXPECT_EQ(document.textSignature(), u""_s);
    runSync(AttachmentStore::refreshText(document, &archive.context()));
    EXPECT_EQ(document.extractionRaw(), u"skipped"_s);
    // updateNote leaves documents alone.
    runSync(AttachmentStore::updateNote(document, u"текст"_s, &archive.context()));
    EXPECT_EQ(QFileInfo(*document.fileURL()).size(), 100);

    settings.store().setBool(AppSettings::attachmentDocumentTextKey, true);
    runSync(AttachmentStore::refreshText(document, &archive.context()));
    EXPECT_EQ(document.extractionRaw(), u"failed"_s);
}

TEST_F(AttachmentStoreTest, NoteTextRefusesWhatItCannotShowWhole)
{
    const Attachment note =
        runSync(AttachmentStore::addNote(u"Заметка"_s, u"текст"_s, AttachmentStore::Owner(meeting), &archive.context()));
    {
        QFile file(*note.fileURL());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\xcf\xf0\xe8\xe2\xe5\xf2");
    }
    EXPECT_EQ(AttachmentStore::noteText(note), u"Привет"_s);
    {
        QFile file(*note.fileURL());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\xe0\x98");   // neither UTF-8 nor Windows-1251
    }
    EXPECT_EQ(AttachmentStore::noteText(note), std::nullopt);
    Attachment large = note;
    large.setByteSize(AttachmentStore::maxNoteBytes + 1);
    EXPECT_EQ(AttachmentStore::noteText(large), std::nullopt);
}

TEST_F(AttachmentStoreTest, InheritedMaterialsFollowTheProjectTree)
{
    const Project a = archive.project(u"А проект"_s);
    const Project b = archive.project(u"Б проект"_s, a);
    const Project empty = archive.project(u"В пустой"_s);
    meeting.setProjects({b, empty});
    archive.context().save();
    runSync(AttachmentStore::addNote(u"из А"_s, u"а"_s, AttachmentStore::Owner(a), &archive.context()));
    runSync(AttachmentStore::addNote(u"из Б"_s, u"б"_s, AttachmentStore::Owner(b), &archive.context()));
    const auto materials = AttachmentStore::inheritedMaterials(meeting, {a, b, empty});
    ASSERT_EQ(materials.size(), 2);
    EXPECT_EQ(materials[0].first, a);
    EXPECT_EQ(materials[0].second.first().name(), u"из А"_s);
    EXPECT_EQ(materials[1].first, b);
    const Meeting alone = archive.meeting(u"Одна"_s, 1'700'000'100);
    EXPECT_TRUE(AttachmentStore::inheritedMaterials(alone, {a, b, empty}).isEmpty());
}

TEST_F(AttachmentStoreTest, SweepRemovesOnlyOldFoldersNoRecordNames)
{
    const QString root = data.filePath(u"Attachments"_s);
    auto makeFolder = [&](const QString &name, qint64 ageSeconds) {
        QDir().mkpath(root + u'/' + name);
        const QDateTime when = QDateTime::currentDateTimeUtc().addSecs(-ageSeconds);
        const struct timespec times[2] = {{when.toSecsSinceEpoch(), 0}, {when.toSecsSinceEpoch(), 0}};
        ::utimensat(AT_FDCWD, QFile::encodeName(root + u'/' + name).constData(), times, 0);
    };
    makeFolder(u"OLD-ORPHAN"_s, 3600);
    makeFolder(u".hidden"_s, 3600);
    // No records at all: nothing is removed, however old.
    EXPECT_EQ(AttachmentStore::sweepOrphanFolders(archive.context()), 0);

    const Attachment note =
        runSync(AttachmentStore::addNote(u"Заметка"_s, u"текст"_s, AttachmentStore::Owner(meeting), &archive.context()));
    makeFolder(uuidText(note.id()), 3600);
    makeFolder(u"RECENT-ORPHAN"_s, 600);
    QFile plain(root + u"/plain-file"_s);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_EQ(AttachmentStore::sweepOrphanFolders(archive.context()), 1);
    EXPECT_FALSE(QFile::exists(root + u"/OLD-ORPHAN"_s));
    EXPECT_TRUE(QFile::exists(root + u"/RECENT-ORPHAN"_s));
    EXPECT_TRUE(QFile::exists(root + u"/.hidden"_s));
    EXPECT_TRUE(QFile::exists(root + u"/plain-file"_s));
    EXPECT_TRUE(QFile::exists(*note.fileURL()));
}

TEST_F(AttachmentStoreTest, RemoveAndFolderListsOfDeletedOwners)
{
    const Attachment first =
        runSync(AttachmentStore::addNote(u"Первая"_s, u"1"_s, AttachmentStore::Owner(meeting), &archive.context()));
    const Attachment second =
        runSync(AttachmentStore::addNote(u"Вторая"_s, u"2"_s, AttachmentStore::Owner(meeting), &archive.context()));
    const auto listed = AttachmentStore::attachmentsOf(AttachmentStore::Owner(meeting));
    ASSERT_EQ(listed.size(), 2);
    AttachmentStore::remove(first, archive.context());
    EXPECT_FALSE(first.isLive());
    EXPECT_FALSE(QFile::exists(first.folderURL()));
    const QStringList folders = AttachmentStore::folderURLs({first, second});
    EXPECT_EQ(folders, QStringList{second.folderURL()});
    archive.context().remove(meeting);
    archive.context().save();
    AttachmentStore::removeFolders(folders);
    EXPECT_TRUE(attachmentFolders().isEmpty());
}

} // namespace
} // namespace sayloom
