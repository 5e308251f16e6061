#include "settingswindow/OnboardingFlow.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace Qt::StringLiterals;

namespace {

TEST(OnboardingFlow, StepsAndButtons)
{
    struct Row {
        int step;
        QString left;
        bool leftFinishes;
        QString right;
        QString title;
    };
    const QList<Row> rows{
        {0, u"Пропустить настройку"_s, true, u"Дальше"_s, u"Как вас зовут?"_s},
        {1, u"Назад"_s, false, u"Дальше"_s, u"Доступ к микрофону"_s},
        {2, u"Назад"_s, false, u"Дальше"_s, u"Доступ к записи экрана"_s},
        {3, u"Назад"_s, false, u"Готово"_s, u"Записывать звонки автоматически"_s},
    };
    OnboardingFlow flow;
    for (const Row &row : rows) {
        ASSERT_EQ(flow.step(), row.step);
        EXPECT_EQ(flow.leftButtonTitle(), row.left);
        EXPECT_EQ(flow.leftButtonFinishes(), row.leftFinishes);
        EXPECT_EQ(flow.rightButtonTitle(), row.right);
        EXPECT_EQ(OnboardingFlow::describe(row.step).title, row.title);
        EXPECT_EQ(flow.advance(), row.step < 3 ? OnboardingFlow::Move::stepped : OnboardingFlow::Move::finish);
    }
    // Finishing on the last step stays there; back walks down to the first and no further.
    EXPECT_EQ(flow.step(), 3);
    for (int expected : {2, 1, 0, 0}) {
        flow.back();
        EXPECT_EQ(flow.step(), expected);
    }
}

TEST(OnboardingFlow, TextsSpeakOfThisDesktop)
{
    for (int step = 0; step < OnboardingFlow::stepCount; ++step) {
        const auto described = OnboardingFlow::describe(step);
        EXPECT_FALSE(described.text.contains(u"macOS"_s));
        EXPECT_FALSE(described.text.contains(u"Mac"_s));
        EXPECT_FALSE(described.text.contains(u"перезапуск"_s));
    }
}

} // namespace
