#include "TestSupport.h"

#include "editing/TranscriptSelectionState.h"

#include <gtest/gtest.h>

using namespace sayloom;

namespace {

QUuid item(int n)
{
    return sayloom::testing::fixedUuid(n);
}

const QUuid a = item(1), b = item(2), c = item(3), d = item(4), e = item(5);
const QList<QUuid> shown = {a, b, c, d, e};

UtteranceGroup group(const QUuid &id, QList<QUuid> members)
{
    return UtteranceGroup(id, std::nullopt, 0, 1, {UtteranceGroup::Speech{QStringLiteral("текст")}}, std::move(members));
}

TEST(TranscriptSelectionStateTest, StartsEmpty)
{
    const TranscriptSelectionState state;
    EXPECT_TRUE(state.isEmpty());
    EXPECT_EQ(state.count(), 0);
    EXPECT_FALSE(state.anchor());
    EXPECT_TRUE(state.order().isEmpty());
    EXPECT_TRUE(state.selectedGroups({group(a, {item(10)})}).isEmpty());
    EXPECT_EQ(state, TranscriptSelectionState({}, std::nullopt, {}));
}

TEST(TranscriptSelectionStateTest, ToggleTwiceRestoresTheChoiceAndKeepsTheAnchor)
{
    TranscriptSelectionState state({a}, std::nullopt, shown);
    state.toggle(b);
    EXPECT_EQ(state.ids(), (QSet<QUuid>{a, b}));
    EXPECT_EQ(state.anchor(), b);
    state.toggle(b);
    EXPECT_EQ(state.ids(), (QSet<QUuid>{a}));
    EXPECT_EQ(state.anchor(), b);
    EXPECT_FALSE(state.contains(b));
}

struct Step {
    enum Kind { toggle, extend, selectAll, clear, updateOrder } kind;
    QUuid id = {};
    QList<QUuid> order = {};
};

struct SequenceCase {
    const char *what;
    QList<Step> steps;
    QSet<QUuid> ids;
    std::optional<QUuid> anchor;
    QList<QUuid> order;
};

TEST(TranscriptSelectionStateTest, Sequences)
{
    const QList<SequenceCase> cases = {
        {"range from the anchor", {{Step::toggle, b}, {Step::extend, d}}, {b, c, d}, b, shown},
        {"a second range extends from the same anchor",
         {{Step::toggle, b}, {Step::extend, d}, {Step::extend, a}}, {a, b, c, d}, b, shown},
        {"a range adds and never removes",
         {{Step::toggle, e}, {Step::toggle, b}, {Step::toggle, b}, {Step::extend, d}}, {b, c, d, e}, b, shown},
        {"without an anchor only the clicked item", {{Step::extend, c}}, {c}, c, shown},
        {"the anchor itself", {{Step::toggle, c}, {Step::toggle, c}, {Step::extend, c}}, {c}, c, shown},
        {"a removed anchor still anchors", {{Step::toggle, b}, {Step::toggle, b}, {Step::extend, d}}, {b, c, d}, b, shown},
        {"an anchor no longer shown",
         {{Step::toggle, item(9)}, {Step::extend, c}}, {item(9), c}, c, shown},
        {"a clicked item not shown", {{Step::toggle, a}, {Step::extend, item(9)}}, {a, item(9)}, item(9), shown},
        {"select all, then clear", {{Step::toggle, a}, {Step::selectAll, {}, {c, d}}, {Step::clear}}, {}, std::nullopt, {c, d}},
        {"select all clears the anchor", {{Step::toggle, a}, {Step::selectAll, {}, {c, d}}}, {c, d}, std::nullopt, {c, d}},
        {"a new order drops what it lacks",
         {{Step::toggle, c}, {Step::toggle, a}, {Step::updateOrder, {}, {b, c, d}}}, {c}, std::nullopt, {b, c, d}},
        {"a new order holding the anchor keeps it",
         {{Step::toggle, a}, {Step::toggle, c}, {Step::updateOrder, {}, {b, c, d}}}, {c}, c, {b, c, d}},
        {"a new order holding everything changes only the order",
         {{Step::toggle, a}, {Step::toggle, c}, {Step::updateOrder, {}, {e, c, a}}}, {a, c}, c, {e, c, a}},
        {"a range follows the current order",
         {{Step::updateOrder, {}, {e, d, c, b, a}}, {Step::toggle, e}, {Step::extend, c}}, {e, d, c}, e, {e, d, c, b, a}},
    };
    for (const SequenceCase &sequence : cases) {
        TranscriptSelectionState state({}, std::nullopt, shown);
        for (const Step &step : sequence.steps) {
            switch (step.kind) {
            case Step::toggle: state.toggle(step.id); break;
            case Step::extend: state.extend(step.id); break;
            case Step::selectAll: state.selectAll(step.order); break;
            case Step::clear: state.clear(); break;
            case Step::updateOrder: state.updateOrder(step.order); break;
            }
        }
        EXPECT_EQ(state, TranscriptSelectionState(sequence.ids, sequence.anchor, sequence.order)) << sequence.what;
    }
}

TEST(TranscriptSelectionStateTest, ChosenGroupsFollowTheGivenList)
{
    TranscriptSelectionState state({}, std::nullopt, shown);
    state.toggle(d);
    state.toggle(b);
    state.toggle(item(42)); // chosen, but no such group
    const QList<UtteranceGroup> groups = {group(a, {item(10)}), group(b, {item(20), item(21)}), group(c, {item(30)}),
                                          group(d, {item(40), item(41)})};
    const QList<UtteranceGroup> chosen = state.selectedGroups(groups);
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen[0].id(), b);
    EXPECT_EQ(chosen[1].id(), d);
    EXPECT_EQ(state.selectedMemberIDs(groups), (QList<QUuid>{item(20), item(21), item(40), item(41)}));
    QList<UtteranceGroup> reversed(groups.rbegin(), groups.rend());
    EXPECT_EQ(state.selectedMemberIDs(reversed), (QList<QUuid>{item(40), item(41), item(20), item(21)}));
}

TEST(TranscriptSelectionStateTest, Equality)
{
    EXPECT_NE(TranscriptSelectionState({a}, a, {a, b}), TranscriptSelectionState({a}, a, {b, a}));
    EXPECT_NE(TranscriptSelectionState({a}, a, {a, b}), TranscriptSelectionState({a}, std::nullopt, {a, b}));
    EXPECT_NE(TranscriptSelectionState({a}, a, {a, b}), TranscriptSelectionState({a, b}, a, {a, b}));
    EXPECT_EQ(TranscriptSelectionState({a, b}, a, {a, b}), TranscriptSelectionState({b, a}, a, {a, b}));
}

} // namespace
