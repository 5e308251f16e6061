#include "attachments/MaterialsPill.h"

#include <gtest/gtest.h>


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

} // namespace
} // namespace sayloom
