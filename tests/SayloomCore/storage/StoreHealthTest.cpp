#include "storage/StoreHealth.h"
#include "store/StoreError.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace Qt::StringLiterals;

namespace {

class StoreHealthTest : public ::testing::Test {
protected:
    StoreHealth &health = StoreHealth::shared();
    Date clock{1.75e9};
    bool schemaChanged = false;
    QList<StoreHealth::Failure> presented;

    void SetUp() override
    {
        health.reset();
        health.now = [this] { return clock; };
        health.schemaChanged = [this] { return schemaChanged; };
    }
    void TearDown() override { health.reset(); }
    void installPresenter()
    {
        health.present = [this](const StoreHealth::Failure &failure) { presented.append(failure); };
    }
    bool fail(const QString &text, const QString &what = u"календарь → A"_s)
    {
        return health.recordSaveFailure(StoreError(StoreError::Case::SaveFailed, text), what);
    }
};

const QString lostSession = u"Всё, что происходит в этом сеансе — встречи, расшифровки, правки — НЕ попадает в базу. "
                            u"Аудио записанных звонков остаётся на диске: записи можно вернуть позже."_s;

} // namespace

TEST_F(StoreHealthTest, AFailureBeforeThePresenterIsShownOnceWhenTheLaunchWiresIt)
{
    EXPECT_FALSE(fail(u"Диск переполнен."_s));
    EXPECT_TRUE(presented.isEmpty());
    installPresenter();
    health.presentPendingIfNeeded();
    health.presentPendingIfNeeded();
    ASSERT_EQ(presented.size(), 1);
    EXPECT_EQ(presented[0].count, 1);
    EXPECT_EQ(health.lastPresentedAt(), clock);
}

TEST_F(StoreHealthTest, PresentsAtMostEveryTenMinutesAndMergesTheRecord)
{
    installPresenter();
    EXPECT_TRUE(fail(u"первая"_s, u"встреча → 1"_s));
    const Date first = clock;
    clock = clock.addingSeconds(10);
    EXPECT_FALSE(fail(u"вторая"_s, u"встреча → 2"_s));
    ASSERT_EQ(presented.size(), 1);
    EXPECT_EQ(*health.failure(),
              (StoreHealth::Failure{{StoreHealth::Reason::Unknown{u"первая"_s}}, u"встреча → 1"_s, first, clock, 2}));

    clock = first.addingSeconds(599);
    EXPECT_FALSE(fail(u"третья"_s));
    clock = first.addingSeconds(600);
    EXPECT_TRUE(fail(u"четвёртая"_s));
    ASSERT_EQ(presented.size(), 2);
    EXPECT_EQ(presented[1].count, 4);
    EXPECT_EQ(presented[1].what, u"встреча → 1"_s);
}

TEST_F(StoreHealthTest, ASchemaChangeByAnotherBuildWinsOverOtherCauses)
{
    struct Case {
        const char *name;
        bool firstIsSchema, secondIsSchema;
    };
    for (const Case &c : {Case{"unknown, then schema", false, true}, Case{"schema, then unknown", true, false}}) {
        SCOPED_TRACE(c.name);
        health.reset();
        health.now = [this] { return clock; };
        health.schemaChanged = [this] { return schemaChanged; };
        schemaChanged = c.firstIsSchema;
        fail(u"ошибка"_s, u"первое"_s);
        schemaChanged = c.secondIsSchema;
        fail(u"другая"_s, u"второе"_s);
        EXPECT_TRUE(health.failure()->reason.isSchemaChange());
        EXPECT_EQ(health.failure()->what, u"первое"_s);
    }
}

TEST_F(StoreHealthTest, AlertTextsByReason)
{
    installPresenter();
    fail(u"Диск переполнен."_s);
    const StoreHealth::Failure unknown = *health.failure();
    EXPECT_EQ(StoreHealth::Failure::alertTitle(), u"Данные не сохраняются"_s);
    EXPECT_EQ(unknown.alertMessage(), u"Не удалось записать в базу: Диск переполнен.\n\n"_s + lostSession
                                          + u"\n\nПроверьте, доступен ли диск с базой и есть ли на нём свободное место."_s);
    const StoreHealth::Failure schema{{StoreHealth::Reason::SchemaChangedByAnotherBuild{}}, u"x"_s, clock, clock, 1};
    EXPECT_EQ(schema.alertMessage(), u"База открыта другой версией Sayloom и обновлена под неё, а эта копия работает со старой схемой. "_s
                                         + lostSession + u"\n\nЗакройте эту копию и работайте в новой версии."_s);

    health.reset();
    EXPECT_FALSE(health.failure());
    EXPECT_FALSE(health.present);
    EXPECT_FALSE(health.recordSaveFailure(u"снова"_s, u"y"_s));
    EXPECT_EQ(health.failure()->count, 1);
}
