/*
 * Checks a byte budget that hands out shares: Take asks for a number of bytes with a wait limit
 * and returns an owning pointer that is empty when refused, and dropping that pointer gives the
 * bytes back to InUse. The tests cover refusal at the limit, a waiter served by a release, and an
 * oversized request.
 */
#include "os/memory_budget.h"

#include <thread>

#include <gtest/gtest.h>

namespace hox {
namespace {

using namespace std::chrono_literals;

TEST(MemoryBudget, SharesAddUpAndWhatDoesNotFitIsRefused) {
    TMemoryBudget budget(100);
    auto a = budget.Take(60, 0ms);
    ASSERT_TRUE(a);
    EXPECT_FALSE(budget.Take(41, 0ms)) << "only 40 are left";
    auto b = budget.Take(40, 0ms);
    ASSERT_TRUE(b);
    EXPECT_EQ(budget.InUse(), 100u);
    a.reset();
    EXPECT_EQ(budget.InUse(), 40u);
    // The share here is a temporary that dies at the end of the statement, so InUse is 40 again on
    // the next line.
    EXPECT_TRUE(budget.Take(60, 0ms));
    EXPECT_EQ(budget.InUse(), 40u) << "a share dropped at once gives its bytes back";
}

TEST(MemoryBudget, AWaitingRequestGetsWhatAnotherGivesBack) {
    TMemoryBudget budget(100);
    auto held = budget.Take(80, 0ms);
    std::unique_ptr<TMemoryBudget::TShare> got;
    std::thread waiter([&] { got = budget.Take(50, 60s); });
    held.reset();
    waiter.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(budget.InUse(), 50u);
}

TEST(MemoryBudget, ARequestLargerThanTheBudgetRunsAlone) {
    TMemoryBudget budget(100);
    auto small = budget.Take(1, 0ms);
    EXPECT_FALSE(budget.Take(500, 0ms)) << "not while anyone else holds a share";
    small.reset();
    // 500 is more than the capacity, yet with nothing held it is granted and counted as the whole
    // 100, which then shuts out every other request.
    auto huge = budget.Take(500, 0ms);
    ASSERT_TRUE(huge);
    EXPECT_EQ(budget.InUse(), 100u);
    EXPECT_FALSE(budget.Take(1, 0ms));
}

TEST(MemoryBudget, DefaultIsAQuarterOfTheMachineAtMost256MiB) {
    const uint64_t physical = PhysicalMemoryBytes();
    ASSERT_GT(physical, 0u);
    // On a machine with 8 GiB a quarter is 2 GiB, so the 256 MiB cap (256 shifted left by 20,
    // 268435456 bytes) is the expected value.
    EXPECT_EQ(DefaultMemoryBudget(), std::min<uint64_t>(uint64_t{256} << 20, physical / 4));
}

}  // namespace
}  // namespace hox
