#include "settingswindow/ProfileEditor.h"

#include "ArchiveFixture.h"
#include "recognition/SpeakerStore.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

// The owner's name and department as a second connection to the file reads them; none without one.
std::optional<std::pair<QString, QString>> storedOwner(const ArchiveFixture &archive)
{
    const auto container = archive.openAgain();
    const auto owner = SpeakerStore::localUser(container->mainContext());
    if (!owner)
        return std::nullopt;
    return std::pair{owner->name(), owner->department()};
}

qsizetype speakerCount(ArchiveFixture &archive)
{
    return archive.openAgain()->mainContext().fetch(FetchDescriptor<Speaker>{}).size();
}

void addOwner(ArchiveFixture &archive, const QString &name, const QString &department = {})
{
    Speaker owner = archive.speaker(name);
    owner.setIsLocalUser(true);
    owner.setDepartment(department);
    archive.context().save();
}

TEST(ProfileEditor, WithoutOwnerEmptyFieldsCreateNobodyAndADepartmentCreatesTheOwner)
{
    ArchiveFixture archive;
    archive.speaker(u"Пётр"_s);
    archive.context().save();
    {
        ProfileEditor editor(archive.context());
        editor.load();
        EXPECT_TRUE(editor.name().isEmpty());
        EXPECT_FALSE(editor.saveName());
        EXPECT_FALSE(editor.saveDepartment());
    }
    EXPECT_EQ(storedOwner(archive), std::nullopt);
    EXPECT_EQ(speakerCount(archive), 1);

    ProfileEditor editor(archive.context());
    editor.load();
    editor.setDepartment(u"  Финансы \n"_s);
    EXPECT_FALSE(editor.saveName());
    EXPECT_TRUE(editor.saveDepartment());
    EXPECT_EQ(storedOwner(archive), (std::pair{u"Я"_s, u"Финансы"_s}));
}

TEST(ProfileEditor, NamesAreTrimmedThePlaceholderShowsEmptyAndClearingStoresIt)
{
    struct Case {
        QString stored;
        QString shown;
    };
    for (const Case &c : {Case{u" я "_s, QString()}, Case{u"Я"_s, QString()}, Case{u"Анна"_s, u"Анна"_s}}) {
        ArchiveFixture archive;
        addOwner(archive, c.stored);
        ProfileEditor editor(archive.context());
        editor.load();
        EXPECT_EQ(editor.name(), c.shown) << c.stored.toStdString();
    }

    ArchiveFixture archive;
    addOwner(archive, u"Анна"_s, u"Продажи"_s);
    ProfileEditor editor(archive.context());
    editor.load();
    editor.setName(u"  Анна Петрова\t"_s);
    EXPECT_TRUE(editor.saveName());
    EXPECT_EQ(storedOwner(archive)->first, u"Анна Петрова"_s);
    // The same name with other blanks around it writes nothing.
    editor.setName(u"Анна Петрова  "_s);
    EXPECT_FALSE(editor.saveName());
    // An unchanged department writes nothing either.
    EXPECT_FALSE(editor.saveDepartment());

    editor.setName(u"   "_s);
    EXPECT_TRUE(editor.saveName());
    EXPECT_EQ(storedOwner(archive), (std::pair{u"Я"_s, u"Продажи"_s}));
    ProfileEditor again(archive.context());
    again.load();
    EXPECT_TRUE(again.name().isEmpty());
}

TEST(ProfileEditor, ANameSetElsewhereIsNotOverwrittenWithTheStaleCopy)
{
    ArchiveFixture archive;
    addOwner(archive, u"Анна"_s, u"Продажи"_s);
    ProfileEditor editor(archive.context());
    editor.load();
    // The first-run sheet (or a person card) renames the owner while the pane is open.
    SpeakerStore::setLocalUserName(u"Борис"_s, archive.context());
    SpeakerStore::setLocalUserDepartment(u"Финансы"_s, archive.context());
    // Leaving the untouched pane keeps what was set meanwhile.
    EXPECT_FALSE(editor.saveName());
    EXPECT_FALSE(editor.saveDepartment());
    EXPECT_EQ(storedOwner(archive), (std::pair{u"Борис"_s, u"Финансы"_s}));
    // What the user did type still wins.
    editor.setName(u"Вера"_s);
    EXPECT_TRUE(editor.saveName());
    EXPECT_EQ(storedOwner(archive)->first, u"Вера"_s);
}

} // namespace
