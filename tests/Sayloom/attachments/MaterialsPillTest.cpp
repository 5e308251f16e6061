#include "attachments/MaterialsImport.h"
#include "attachments/MaterialsPill.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QUuid>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

TEST(MaterialsPill, WithoutMaterialsItOffersANoteOrAFile)
{
    MaterialsPill pill;
    int shown = 0;
    QObject::connect(&pill, &MaterialsPill::showRequested, [&] { ++shown; });
    pill.setCount(-3);
    EXPECT_EQ(pill.menuTexts(), (QStringList{u"Написать заметку…"_s, u"Выбрать файл…"_s, u"—"_s,
                                             u"Или перетащите файл на карточку встречи"_s}));
    EXPECT_EQ(pill.accessibleName(), u"Приложить материал"_s);
    EXPECT_EQ(shown, 0);
}

TEST(MaterialsPill, WithMaterialsItShowsTheirNumberAndAsksToShowThem)
{
    MaterialsPill pill;
    int shown = 0;
    QObject::connect(&pill, &MaterialsPill::showRequested, [&] { ++shown; });
    pill.setCount(3);
    EXPECT_EQ(pill.text(), u"3"_s);
    EXPECT_EQ(pill.toolTip(), u"Материалы встречи — показать"_s);
    EXPECT_EQ(pill.accessibleName(), u"Материалы: 3. Показать"_s);
    EXPECT_TRUE(pill.menuTexts().isEmpty());
    pill.click();
    EXPECT_EQ(shown, 1);
}

TEST(MaterialsPill, WhileItsOwnerImportsItSpinsAndItsMenuWaits)
{
    const QUuid owner = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    AttachmentImportActivity &activity = AttachmentImportActivity::shared();
    MaterialsPill pill(owner);
    pill.show();
    const qint64 paperclip = pill.icon().cacheKey();

    activity.begin(other);
    EXPECT_FALSE(pill.isBusy());
    EXPECT_TRUE(pill.isEnabled());

    activity.begin(owner);
    activity.begin(owner);   // a drop while a pick still copies
    EXPECT_TRUE(pill.isBusy());
    EXPECT_FALSE(pill.isEnabled());   // the menu cannot be opened
    ASSERT_TRUE(testing::waitUntil([&] { return pill.icon().cacheKey() != paperclip; }));

    // The first material arrives while the second batch still copies: the button form works.
    pill.setCount(1);
    EXPECT_TRUE(pill.isBusy());
    EXPECT_TRUE(pill.isEnabled());
    EXPECT_EQ(pill.text(), u"1"_s);
    pill.setCount(0);
    EXPECT_FALSE(pill.isEnabled());

    activity.end(owner);
    EXPECT_TRUE(pill.isBusy());
    activity.end(owner);
    EXPECT_FALSE(pill.isBusy());
    EXPECT_TRUE(pill.isEnabled());
    activity.end(other);
    EXPECT_FALSE(activity.isImporting(owner));
    EXPECT_FALSE(activity.isImporting(other));
}

} // namespace
} // namespace sayloom
