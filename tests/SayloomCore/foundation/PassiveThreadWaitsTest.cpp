#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Every program of the project starts with OpenMP's passive waits (set before OpenMP reads its
// settings), unless the environment chose a policy itself. The test environment chooses none.
TEST(PassiveThreadWaits, AreSetBeforeTheProgramStarts)
{
    const char *policy = std::getenv("OMP_WAIT_POLICY");
    ASSERT_NE(policy, nullptr);
    EXPECT_EQ(std::string(policy), "passive");
}
