#include "diarization/HybridRelabelPolicy.h"
#include "echo/EchoParameters.h"
#include "recognition/RecognitionParameters.h"
#include "recognition/ReplayEnvironment.h"

#include <gtest/gtest.h>

#include <QByteArray>

using namespace sayloom;

TEST(ParameterSets, NearEchoStartsFromTheFullFarEchoSet)
{
    EXPECT_EQ(NearEcho::Params{}.envelope, FarEcho::Params{});
    EXPECT_EQ(NearEcho::Params{}.lagMin, -0.8);
    EXPECT_EQ(NearEcho::Params{}.minVotes, 3);
    EXPECT_EQ(FarEcho::Params{}.minVotes, 4);
}

TEST(ParameterSets, NamingOneMemberLeavesTheOthersAtTheirDefaults)
{
    const FarEcho::Params changed{.lagMax = 3.0};
    FarEcho::Params expected;
    expected.lagMax = 3.0;
    EXPECT_EQ(changed, expected);
    EXPECT_NE(changed, FarEcho::Params{});

    const EchoDedup::Params anchored = EchoDedup::Params::retimedByAnchors();
    EchoDedup::Params plain = anchored;
    plain.retimeByAnchors = false;
    EXPECT_EQ(plain, EchoDedup::Params{});
    EXPECT_TRUE(anchored.retimeByAnchors);

    EXPECT_EQ((HybridRelabel::Policy{.margin = 0.1f}).cover, 0.6);
    EXPECT_EQ((OverlapDedup::Params{.minVoiceSamples = 5}).timeTolerance, 0.3);
}

TEST(ParameterSets, ClusterResplitPolicies)
{
    EXPECT_EQ(ClusterResplit::Policy::standard(), ClusterResplit::Policy{});
    const auto wide = ClusterResplit::Policy::wide();
    EXPECT_TRUE(wide.oneSided);
    EXPECT_TRUE(wide.mirrored);
    EXPECT_EQ(wide.maxDepth, 2);
}

TEST(ParameterSets, RetroAttachHasTenDefaultGatesStartingWithShownAndNeverProduct)
{
    const auto gates = RetroAttach::defaultGates();
    ASSERT_EQ(gates.size(), 10);
    EXPECT_EQ(gates.first(), RetroAttach::Gate::shown());
    EXPECT_EQ(gates.at(5), RetroAttach::Gate::custom(0.25f, 0.03f, true));
    EXPECT_FALSE(gates.contains(RetroAttach::Gate::product()));
}

namespace {

struct ScopedVariable {
    ScopedVariable(const char *name, const char *value) : name(name) { qputenv(name, value); }
    ~ScopedVariable() { qunsetenv(name); }
    const char *name;
};

} // namespace

TEST(ReplayEnvironment, OnlyTheExactOneSwitchesTheJudgeOff)
{
    EXPECT_TRUE(GatedReplay::ReplayEnvironment::judgeEnabled());
    for (const char *value : {"true", "yes", "", "1 "}) {
        ScopedVariable variable("SL_REPLAY_NO_JUDGE", value);
        EXPECT_TRUE(GatedReplay::ReplayEnvironment::judgeEnabled()) << value;
    }
    ScopedVariable variable("SL_REPLAY_NO_JUDGE", "1");
    EXPECT_FALSE(GatedReplay::ReplayEnvironment::judgeEnabled());
}

TEST(ReplayEnvironment, OracleMatchesWholeValuesCaseSensitively)
{
    using GatedReplay::Oracle;
    EXPECT_EQ(GatedReplay::ReplayEnvironment::oracle(), Oracle::none);
    const std::vector<std::pair<const char *, Oracle>> cases = {
        {"merge", Oracle::merge}, {"pure", Oracle::pure}, {"both", Oracle::both},
        {"Merge", Oracle::none},  {"merge ", Oracle::none}, {"", Oracle::none},
    };
    for (const auto &[value, expected] : cases) {
        ScopedVariable variable("SL_REPLAY_ORACLE", value);
        EXPECT_EQ(GatedReplay::ReplayEnvironment::oracle(), expected) << value;
    }
}

TEST(ReplayEnvironment, TraceDumpIsReadOncePerProcess)
{
    // Each test runs in a process of its own, so this is the first read.
    ScopedVariable variable("SL_REPLAY_TRACE_DUMP", "");
    EXPECT_TRUE(GatedReplay::ReplayEnvironment::dumpTrace());
    qunsetenv("SL_REPLAY_TRACE_DUMP");
    EXPECT_TRUE(GatedReplay::ReplayEnvironment::dumpTrace());
}
