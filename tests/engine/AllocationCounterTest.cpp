#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The allocations escape here, so the optimiser cannot elide them.
void* volatile escaped = nullptr;

TEST(AllocationCounter, SeesAllocationsOnItsThreadOnly)
{
    if (!testing_support::AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation operators cannot be replaced in this build";
    testing_support::AllocationCounter counter;
    EXPECT_EQ(counter.count(), 0u);
    auto p = std::make_unique<int>(3);
    escaped = p.get();
    std::vector<float> v(100);
    escaped = v.data();
    EXPECT_EQ(counter.count(), 2u);
    testing_support::AllocationCounter inner;
    int onStack[16] = {};
    onStack[3] = *p;
    EXPECT_EQ(inner.count(), 0u);
    EXPECT_EQ(onStack[3], 3);
}
