#include "appstate/OperationRegistry.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace Qt::StringLiterals;

namespace {

const QUuid a = QUuid::fromString(u"00000000-0000-4000-8000-00000000000a"_s);
const QUuid b = QUuid::fromString(u"00000000-0000-4000-8000-00000000000b"_s);
const QUuid c = QUuid::fromString(u"00000000-0000-4000-8000-00000000000c"_s);

OperationRegistry registryOf(std::initializer_list<std::pair<OperationChannel, OperationScope>> entries)
{
    OperationRegistry registry;
    for (const auto &[channel, scope] : entries)
        registry.registerOperation(channel, scope);
    return registry;
}

} // namespace

TEST(OperationRegistry, EmptyRegistryAnswersNothing)
{
    const OperationRegistry registry;
    EXPECT_TRUE(registry.busyDescriptions().isEmpty());
    EXPECT_TRUE(registry.channelsTouching({a, b}).isEmpty());
    for (OperationChannel channel : OperationChannels::all()) {
        EXPECT_FALSE(registry.meetingID(channel));
        EXPECT_FALSE(registry.personID(channel));
        EXPECT_FALSE(registry.projectID(channel));
        EXPECT_FALSE(registry.sourceName(channel));
        EXPECT_TRUE(registry.meetingIDs(channel).isEmpty());
    }
}

TEST(OperationRegistry, BusyListFollowsDeclarationOrderNotRegistrationOrder)
{
    const auto registry = registryOf({{OperationChannel::split, OperationScope::meeting(a)},
                                      {OperationChannel::improve, OperationScope::meeting(b)}});
    EXPECT_EQ(registry.busyDescriptions(), (QStringList{u"обработка через LLM"_s, u"разделение встречи"_s}));

    OperationRegistry all;
    for (OperationChannel channel : OperationChannels::all())
        all.registerOperation(channel, OperationScope::meeting(a));
    EXPECT_EQ(all.busyDescriptions(),
              (QStringList{u"обработка через LLM"_s, u"выполнение сценария"_s, u"разбор имён по разговору"_s,
                           u"подбор названия встречи"_s, u"пересборка саммари"_s, u"сбор профиля человека"_s,
                           u"сбор сводки по проекту"_s, u"объединение встреч"_s, u"разделение встречи"_s,
                           u"выгрузка аудиозаписи"_s, u"импорт записи"_s, u"привязка встречи к календарю"_s}));
}

TEST(OperationRegistry, TypedLookupsAnswerOnlyTheirScopeCase)
{
    const auto registry = registryOf({{OperationChannel::scenario, OperationScope::person(a)},
                                      {OperationChannel::projectSummary, OperationScope::project(b)},
                                      {OperationChannel::recordingImport, OperationScope::source(u"звонок.m4a"_s)}});
    EXPECT_EQ(registry.personID(OperationChannel::scenario), a);
    EXPECT_FALSE(registry.meetingID(OperationChannel::scenario));
    EXPECT_FALSE(registry.projectID(OperationChannel::scenario));
    EXPECT_EQ(registry.projectID(OperationChannel::projectSummary), b);
    EXPECT_EQ(registry.sourceName(OperationChannel::recordingImport), u"звонок.m4a"_s);
    EXPECT_TRUE(registry.channelsTouching({a, b}).isEmpty());
}

TEST(OperationRegistry, TouchingListTable)
{
    struct Case {
        const char *name;
        OperationRegistry registry;
        QSet<QUuid> ids;
        QList<OperationChannel> expected;
    };
    const Case cases[] = {
        {"merge and split are never reported", registryOf({{OperationChannel::merge, OperationScope::meetings({a, b})},
                                                           {OperationChannel::split, OperationScope::meeting(a)}}),
         {a}, {}},
        {"title and summary in walk order", registryOf({{OperationChannel::summary, OperationScope::meeting(b)},
                                                        {OperationChannel::title, OperationScope::meeting(a)}}),
         {a, b}, {OperationChannel::title, OperationChannel::summary}},
        {"an unrelated meeting", registryOf({{OperationChannel::title, OperationScope::meeting(a)},
                                             {OperationChannel::summary, OperationScope::meeting(b)}}),
         {c}, {}},
        {"a meetings scope sharing one id", registryOf({{OperationChannel::improve, OperationScope::meetings({b, c})}}),
         {c}, {OperationChannel::improve}},
        {"all seven in the fixed walk order",
         registryOf({{OperationChannel::nameCueShadow, OperationScope::meeting(a)},
                     {OperationChannel::calendarLink, OperationScope::meeting(a)},
                     {OperationChannel::audioExport, OperationScope::meeting(a)},
                     {OperationChannel::scenario, OperationScope::meeting(a)},
                     {OperationChannel::summary, OperationScope::meeting(a)},
                     {OperationChannel::title, OperationScope::meeting(a)},
                     {OperationChannel::improve, OperationScope::meeting(a)},
                     {OperationChannel::personProfile, OperationScope::person(a)}}),
         {a},
         {OperationChannel::improve, OperationChannel::title, OperationChannel::summary, OperationChannel::scenario,
          OperationChannel::audioExport, OperationChannel::calendarLink, OperationChannel::nameCueShadow}},
        {"an empty set touches nothing", registryOf({{OperationChannel::title, OperationScope::meeting(a)}}), {}, {}},
    };
    for (const Case &test : cases)
        EXPECT_EQ(test.registry.channelsTouching(test.ids), test.expected) << test.name;
}

TEST(OperationRegistry, ScopesAndRegistrationEdges)
{
    EXPECT_NE(OperationScope::meeting(a), OperationScope::meetings({a}));
    EXPECT_EQ(OperationScope::meetings({a, b}), OperationScope::meetings({b, a}));
    EXPECT_NE(OperationScope::person(a), OperationScope::project(a));
    EXPECT_EQ(OperationScope::meetings({a, b}).meetingIDs(), (QSet<QUuid>{a, b}));
    EXPECT_EQ(OperationScope::meeting(a).meetingIDs(), (QSet<QUuid>{a}));
    EXPECT_TRUE(OperationScope::source(u"x"_s).meetingIDs().isEmpty());

    OperationRegistry registry = registryOf({{OperationChannel::improve, OperationScope::meeting(a)}});
    registry.registerOperation(OperationChannel::improve, OperationScope::meeting(b));
    EXPECT_EQ(registry.active.size(), 1);
    EXPECT_EQ(registry.meetingID(OperationChannel::improve), b);

    const OperationRegistry before = registry;
    registry.release(OperationChannel::merge);
    EXPECT_EQ(registry, before);
    registry.release(OperationChannel::improve);
    EXPECT_TRUE(registry.active.isEmpty());
}
