#include "RecordsTestSupport.h"

#include "settings/AppSettings.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

TEST(PathSafety, PlainComponentsAndRelativePaths)
{
    struct Case {
        QString text;
        bool component;
        bool relativePath;
    };
    const Case cases[] = {
        {u"F0A1B2C3-0000-4000-8000-000000000001"_s, true, true},
        {u"Отчёт за май.pdf"_s, true, true},
        {u".hidden"_s, true, true},
        {u"..."_s, true, true},
        {u"shots/A.png"_s, false, true},
        {u""_s, false, false},
        {u"."_s, false, false},
        {u".."_s, false, false},
        {u"../x"_s, false, false},
        {u"a/../b"_s, false, false},
        {u"/etc/passwd"_s, false, false},
        {u"a/"_s, false, false},
        {u"a//b"_s, false, false},
        {u"./a"_s, false, false},
        {u"a"_s + QChar(0) + u"b"_s, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RecordPaths::isSafeComponent(c.text), c.component) << c.text.toStdString();
        EXPECT_EQ(RecordPaths::isSafeRelativePath(c.text), c.relativePath) << c.text.toStdString();
    }
    EXPECT_EQ(RecordPaths::child(u"/root"_s, u"x"_s), u"/root/x"_s);
    EXPECT_FALSE(RecordPaths::child(u"/root"_s, u".."_s).has_value());
    EXPECT_EQ(RecordPaths::descendant(u"/root"_s, u"shots/x.png"_s), u"/root/shots/x.png"_s);
    EXPECT_FALSE(RecordPaths::descendant(u"/root"_s, u"shots/../../x"_s).has_value());
}

TEST(PathSafety, CreatorsRefuseUnsafeNames)
{
    const QUuid id = QUuid::createUuid();
    for (const QString &bad : {u""_s, u"."_s, u".."_s, u"../elsewhere"_s, u"a/b"_s, u"/abs"_s}) {
        SCOPED_TRACE(bad.toStdString());
        try {
            Meeting(id, u"Встреча"_s, Date(1), 0, u"recording"_s, bad);
            ADD_FAILURE() << "a meeting was made";
        } catch (const RecordError &error) {
            EXPECT_EQ(error.kind(), RecordError::Case::UnsafeAudioFolder);
            EXPECT_TRUE(error.message().contains(u"папки записи"_s));
        }
        EXPECT_THROW(Attachment(id, u"Файл"_s, bad, 1, Date(1), Date(1)), RecordError);
    }
    for (const QString &bad : {u""_s, u"../../x.png"_s, u"/tmp/x.png"_s, u"shots/../../x.png"_s, u"shots//x.png"_s})
        EXPECT_THROW(Screenshot(id, 1, bad, Date(1)), RecordError) << bad.toStdString();

    // The ordinary names pass, and so does a meeting without a folder.
    EXPECT_NO_THROW(Meeting(id, u"Встреча"_s, Date(1), 0, u"recording"_s, u"Запись 1"_s));
    EXPECT_NO_THROW(Meeting(id, u"Встреча"_s, Date(1)));
    const QString folder = Meeting::newAudioFolderName();
    EXPECT_EQ(folder, folder.toUpper());
    EXPECT_EQ(folder.size(), 36);
    EXPECT_NO_THROW(Meeting(id, u"Встреча"_s, Date(1), 0, u"recording"_s, folder));
    EXPECT_NO_THROW(Attachment(id, u"Файл"_s, u"Отчёт.PDF"_s, 1, Date(1), Date(1)));
    EXPECT_NO_THROW(Screenshot(id, 1, Screenshot::newImageFileName(), Date(1)));
}

TEST(PathSafety, StoredUnsafeValuesNeverResolveOutsideTheirFolder)
{
    // Values written later (or by an older program) are kept as they are but never resolved.
    Meeting meeting(QUuid::createUuid(), u"Встреча"_s, Date(1), 0, u"done"_s, u"folder"_s);
    EXPECT_EQ(meeting.recordingFolderPath(u"/data/Recordings"_s), u"/data/Recordings/folder"_s);
    meeting.setAudioFolder(u".."_s);
    EXPECT_EQ(meeting.audioFolder(), u".."_s);
    EXPECT_FALSE(meeting.recordingFolderPath(u"/data/Recordings"_s).has_value());
    meeting.setAudioFolder(std::nullopt);
    EXPECT_FALSE(meeting.recordingFolderPath(u"/data/Recordings"_s).has_value());

    Attachment file(QUuid::createUuid(), u"Файл"_s, u"a.txt"_s, 1, Date(1), Date(1));
    auto location = AppSettings::StorageLocation::custom(u"/data"_s);
    file.setFileName(u"../../../etc/passwd"_s);
    EXPECT_FALSE(file.fileURL(location).has_value());
    EXPECT_TRUE(file.folderURL(location).startsWith(u"/data/Attachments/"_s));

    Meeting owner(QUuid::createUuid(), u"Встреча"_s, Date(1), 0, u"done"_s, u"folder"_s);
    Screenshot shot(QUuid::createUuid(), 1, u"shots/A.png"_s, Date(1), owner);
    EXPECT_EQ(shot.imageURL(u"/data/Recordings"_s), u"/data/Recordings/folder/shots/A.png"_s);
    shot.setFileName(u"../other/shots/A.png"_s);
    EXPECT_FALSE(shot.imageURL(u"/data/Recordings"_s).has_value());
    owner.setAudioFolder(u"/abs"_s);
    shot.setFileName(u"shots/A.png"_s);
    EXPECT_FALSE(shot.imageURL(u"/data/Recordings"_s).has_value());
    owner.setAudioFolder(std::nullopt);
    EXPECT_FALSE(shot.imageURL(u"/data/Recordings"_s).has_value());
    Screenshot orphan(QUuid::createUuid(), 1, u"shots/B.png"_s, Date(1));
    EXPECT_FALSE(orphan.imageURL(u"/data/Recordings"_s).has_value());
}

TEST(PathSafety, AttachmentLocationsFollowTheStorageLocation)
{
    AppSettings::StoreOverride settings;
    const QUuid id(u"6ba7b810-9dad-11d1-80b4-00c04fd430c8"_s);
    Attachment file(id, u"Файл"_s, u"Отчёт за май.pdf"_s, 1, Date(1), Date(1));
    auto location = AppSettings::StorageLocation::custom(u"/data/Sayloom"_s);
    EXPECT_EQ(file.folderURL(location), u"/data/Sayloom/Attachments/6BA7B810-9DAD-11D1-80B4-00C04FD430C8"_s);
    EXPECT_EQ(file.fileURL(location), u"/data/Sayloom/Attachments/6BA7B810-9DAD-11D1-80B4-00C04FD430C8/Отчёт за май.pdf"_s);

    // The location in force is read on every call.
    ArchiveFolder first;
    ArchiveFolder second;
    AppSettings::StorageLocation::setCustomDataDirectory(first.root());
    EXPECT_TRUE(file.fileURL()->startsWith(first.root() + u"/Attachments/"_s));
    AppSettings::StorageLocation::setCustomDataDirectory(second.root());
    EXPECT_TRUE(file.fileURL()->startsWith(second.root() + u"/Attachments/"_s));
    AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt);
}

TEST(PathSafety, FileExtension)
{
    struct Case {
        QString fileName;
        QString extension;
    };
    const Case cases[] = {
        {u"Report.PDF"_s, u"pdf"_s},  {u"archive.tar.gz"_s, u"gz"_s}, {u"README"_s, u""_s},
        {u".bashrc"_s, u""_s},        {u"notes."_s, u""_s},           {u"Заметка.MD"_s, u"md"_s},
    };
    for (const Case &c : cases) {
        Attachment file(QUuid::createUuid(), u"x"_s, c.fileName, 1, Date(1), Date(1));
        EXPECT_EQ(file.fileExtension(), c.extension) << c.fileName.toStdString();
    }
}
