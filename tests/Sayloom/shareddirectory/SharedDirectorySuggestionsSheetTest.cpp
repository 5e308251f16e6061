// The suggestions sheet on a real store and a real working copy pulled from a bare repository:
// rows with and without a name picker, confirm and decline, refusals, refresh, the empty state.

#include "shareddirectory/SharedDirectorySuggestionsSheet.h"

#include "DirectoryAppFixture.h"

#include "foundation/UuidText.h"
#include "records/Meeting.h"
#include "records/Speaker.h"
#include "shareddirectory/SharedDirectoryTexts.h"
#include "store/ModelContext.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

// A unit vector at a small distance from `axis`, so that a voice matches the record printed on it.
QList<float> near(int axisIndex)
{
    QList<float> vector = axis(axisIndex);
    vector[axisIndex] = 0.95f;
    vector[(axisIndex + 1) % vector.size()] = 0.312f;
    return vector;
}

class SuggestionsSheetTest : public DirectoryAppTest {
protected:
    Speaker first{QUuid::createUuid(), u"Собеседник 1"_s};
    Speaker second{QUuid::createUuid(), u"Собеседник 2"_s};
    std::optional<Meeting> meeting;
    QWidget window;

    void SetUp() override
    {
        DirectoryAppTest::SetUp();
        configure();
        // Two colleagues know the first voice under two names (the second adds a print of their own);
        // one knows the second voice.
        publishFrom(u"anna-team"_s, {{u"Анна Петрова"_s, {axis(0)}}, {u"Борис Орлов"_s, {axis(4)}}});
        publishFrom(u"vera-team"_s, {{u"Аня Петрова"_s, {axis(0), leaning(0.1, 3)}}});
        receive();
        archive.context().insert(first);
        archive.context().insert(second);
        MeetingBuilder builder(archive, u"Планёрка"_s);
        for (double start = 0; start < 40; start += 10)
            builder.line(start, start + 10, u"…"_s, first, near(0));
        for (double start = 40; start < 80; start += 10)
            builder.line(start, start + 10, u"…"_s, second, near(4));
        meeting = builder.build();
        archive.context().save();
        window.show();
    }

    SharedDirectorySuggestionsSheet *openSheet()
    {
        auto *sheet = new SharedDirectorySuggestionsSheet(*meeting, service, archive.context(), &window);
        sheet->open();
        EXPECT_TRUE(waitUntil([&] { return sheet->hasLoaded(); }));
        return sheet;
    }

    static QWidget *row(SharedDirectorySuggestionsSheet *sheet, const Speaker &voice)
    {
        QWidget *found = sheet->findChild<QWidget *>(uuidText(voice.id()));
        return found != nullptr && found->isVisibleTo(sheet) ? found : nullptr;
    }

    static QStringList labels(QWidget *widget)
    {
        QStringList texts;
        for (QLabel *label : widget->findChildren<QLabel *>())
            texts.append(label->text());
        return texts;
    }

    // The voice as the store now has it.
    std::optional<Speaker> stored(const Speaker &voice)
    {
        FetchDescriptor<Speaker> descriptor;
        descriptor.predicate = Predicate::equal(u"id"_s, voice.id());
        const QList<Speaker> found = archive.context().fetch(descriptor);
        if (found.size() != 1)
            return std::nullopt;
        return found.first();
    }
};

} // namespace

TEST_F(SuggestionsSheetTest, RowsShowAPickerOnlyWhenTheRecordHasOtherNames)
{
    SharedDirectorySuggestionsSheet *sheet = openSheet();
    EXPECT_EQ(sheet->size(), QSize(560, 420));
    ASSERT_EQ(sheet->review().suggestions().size(), 2);
    EXPECT_FALSE(sheet->isShowingEmptyState());

    QWidget *twoNames = row(sheet, first);
    ASSERT_NE(twoNames, nullptr);
    const SharedSuggestions::Suggestion &annaSuggestion =
        sheet->review().suggestions()[sheet->review().suggestions()[0].speakerID == first.id() ? 0 : 1];
    const QString name = annaSuggestion.name;
    auto *picker = twoNames->findChild<QComboBox *>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->currentText(), name);
    EXPECT_EQ(QSet<QString>({picker->itemText(0), picker->itemText(1)}), (QSet<QString>{u"Анна Петрова"_s, u"Аня Петрова"_s}));
    EXPECT_TRUE(labels(twoNames).contains(u"Собеседник 1"_s));
    EXPECT_TRUE(labels(twoNames).contains(SharedDirectoryTexts::strengthText(annaSuggestion.confidence)
                                          + u", голос подтверждают 2 участника команды"_s))
        << labels(twoNames).join(u'|').toStdString();
    EXPECT_NE(visibleButton(twoNames, u"Подтвердить: "_s + name), nullptr);
    EXPECT_NE(visibleButton(twoNames, u"Отклонить: "_s + name), nullptr);

    QWidget *oneName = row(sheet, second);
    ASSERT_NE(oneName, nullptr);
    EXPECT_EQ(oneName->findChild<QComboBox *>(), nullptr);
    EXPECT_TRUE(labels(oneName).contains(u"Борис Орлов"_s));
    EXPECT_FALSE(labels(oneName).join(u'|').contains(u"участника команды"_s)); // one contributor: strength only
    EXPECT_NE(visibleButton(oneName, u"Подтвердить: Борис Орлов"_s), nullptr);
}

TEST_F(SuggestionsSheetTest, ThePickedNameIsTheOneConfirmed)
{
    SharedDirectorySuggestionsSheet *sheet = openSheet();
    auto *picker = row(sheet, first)->findChild<QComboBox *>();
    ASSERT_NE(picker, nullptr);
    const QString original = picker->currentText();
    const QString other = picker->itemText(picker->currentIndex() == 0 ? 1 : 0);
    picker->setCurrentIndex(picker->findText(other));
    ASSERT_TRUE(waitUntil([&] { return visibleButton(sheet, u"Подтвердить: "_s + other) != nullptr; }));
    EXPECT_NE(visibleButton(row(sheet, first), u"Отклонить: "_s + original), nullptr); // decline keeps the record's name
    EXPECT_EQ(row(sheet, first)->findChild<QComboBox *>()->currentText(), other);

    visibleButton(sheet, u"Подтвердить: "_s + other)->click();
    QWidget *applied = row(sheet, first);
    ASSERT_NE(applied, nullptr);
    EXPECT_TRUE(labels(applied).contains(u"Применено"_s));
    EXPECT_EQ(visibleButton(applied, u"Подтвердить"_s), nullptr);
    EXPECT_EQ(visibleButton(applied, u"Не он"_s), nullptr);
    EXPECT_NE(applied->findChild<QComboBox *>(), nullptr); // the picker stays until the next reload
    ASSERT_TRUE(stored(first).has_value());
    EXPECT_EQ(stored(first)->name(), other);
    EXPECT_EQ(stored(first)->voiceprintVectors().size(), 2); // two of the record's prints
    EXPECT_EQ(stored(second)->name(), u"Собеседник 2"_s);
}

TEST_F(SuggestionsSheetTest, DecliningRemovesTheRowForGoodAndTheLastOneLeavesTheEmptyState)
{
    SharedDirectorySuggestionsSheet *sheet = openSheet();
    visibleButton(row(sheet, second), u"Не он"_s)->click();
    EXPECT_EQ(row(sheet, second), nullptr);
    ASSERT_NE(row(sheet, first), nullptr);
    EXPECT_FALSE(sheet->isShowingEmptyState());
    visibleButton(row(sheet, first), u"Не он"_s)->click();
    EXPECT_TRUE(sheet->review().suggestions().isEmpty());
    EXPECT_TRUE(sheet->isShowingEmptyState());
    ASSERT_TRUE(stored(first).has_value());
    EXPECT_EQ(stored(first)->name(), u"Собеседник 1"_s);
    sheet->close();

    // Declined pairs stay away in a sheet opened later.
    SharedDirectorySuggestionsSheet *again = openSheet();
    EXPECT_TRUE(again->review().suggestions().isEmpty());
    EXPECT_TRUE(again->isShowingEmptyState());
}

TEST_F(SuggestionsSheetTest, AConfirmForAVoiceThatLeftTheArchiveChangesNothing)
{
    SharedDirectorySuggestionsSheet *sheet = openSheet();
    archive.context().remove(second);
    archive.context().save();
    const QStringList before = archive.storeRows();
    visibleButton(row(sheet, second), u"Подтвердить: Борис Орлов"_s)->click();
    ASSERT_NE(row(sheet, second), nullptr);
    EXPECT_NE(visibleButton(row(sheet, second), u"Подтвердить"_s), nullptr);
    EXPECT_NE(visibleButton(row(sheet, second), u"Не он"_s), nullptr);
    EXPECT_FALSE(labels(row(sheet, second)).contains(u"Применено"_s));
    EXPECT_EQ(archive.storeRows(), before);
}

TEST_F(SuggestionsSheetTest, RefreshSyncsAndDropsTheVoiceThatTookTheName)
{
    SharedDirectorySuggestionsSheet *sheet = openSheet();
    visibleButton(row(sheet, second), u"Подтвердить: Борис Орлов"_s)->click();
    ASSERT_TRUE(labels(row(sheet, second)).contains(u"Применено"_s));

    QAbstractButton *refresh = visibleButton(sheet, u"Обновить каталог"_s);
    ASSERT_NE(refresh, nullptr);
    refresh->click();
    // git runs on the service's worker: the button shows the progress until the exchange ends.
    EXPECT_TRUE(sheet->review().isSyncing());
    EXPECT_EQ(sheet->refreshLabel(), u"Обновляю…"_s);
    EXPECT_FALSE(refresh->isEnabled());
    EXPECT_TRUE(visibleButton(row(sheet, first), u"Не он"_s)->isEnabled()); // rows stay usable meanwhile
    ASSERT_TRUE(waitUntil([&] { return !sheet->review().isSyncing(); }));
    EXPECT_EQ(sheet->refreshLabel(), u"Обновить каталог"_s);
    EXPECT_TRUE(refresh->isEnabled());
    EXPECT_EQ(service.status(), (SharedDirectoryService::Status{SharedDirectoryService::Status::Synced{2, false}}));
    EXPECT_EQ(row(sheet, second), nullptr);
    ASSERT_NE(row(sheet, first), nullptr);
    EXPECT_EQ(sheet->review().suggestions().size(), 1);
}

TEST_F(SuggestionsSheetTest, AFailedRefreshKeepsTheRows)
{
    SharedDirectorySuggestionsSheet *sheet = openSheet();
    settings.store().setString(SharedDirectorySettings::repoURLKey, path(u"missing.git"_s));
    sheet->refresh();
    ASSERT_TRUE(waitUntil([&] { return !sheet->review().isSyncing(); }));
    EXPECT_TRUE(std::holds_alternative<SharedDirectoryService::Status::Failed>(service.status().value));
    EXPECT_EQ(sheet->review().suggestions().size(), 2);
    EXPECT_EQ(sheet->refreshLabel(), u"Обновить каталог"_s);
}

TEST_F(SuggestionsSheetTest, ReturnClosesTheSheet)
{
    SharedDirectorySuggestionsSheet *sheet = openSheet();
    // Pressed on a row's button, the key still belongs to "Готово".
    pressKey(visibleButton(row(sheet, first), u"Не он"_s), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !sheet->isVisible(); }));
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_EQ(sheet->review().suggestions().size(), 2);
    EXPECT_FALSE(settings.store().stringList(SharedDirectorySettings::dismissedKey).has_value());
}

TEST_F(SuggestionsSheetTest, WithTheDirectoryOffTheSheetStaysEmpty)
{
    settings.store().setBool(SharedDirectorySettings::enabledKey, false);
    SharedDirectorySuggestionsSheet *sheet = openSheet();
    EXPECT_TRUE(sheet->isShowingEmptyState());
    sheet->refresh();
    ASSERT_TRUE(waitUntil([&] { return !sheet->review().isSyncing(); }));
    EXPECT_TRUE(sheet->isShowingEmptyState());
    EXPECT_TRUE(sheet->review().suggestions().isEmpty());
    EXPECT_EQ(service.status(), (SharedDirectoryService::Status{SharedDirectoryService::Status::Idle{}}));
}
