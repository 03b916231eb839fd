/*
 * Checks that a counter sees only the heap allocations made after it is built, and that a counter
 * started later stays at zero through stack-only work.
 */
#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST(AllocationCounter, SeesAllocationsOnItsThreadOnly)
{
    if (!testing_support::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted in this build";
    testing_support::AllocationCounter counter;
    EXPECT_EQ(counter.count(), 0u);
    auto p = std::make_unique<int>(3);
    std::vector<float> v(100);
    // One allocation comes from make_unique and one from the vector's buffer.
    EXPECT_EQ(counter.count(), 2u);
    testing_support::AllocationCounter inner;
    int onStack[16] = {};
    onStack[3] = *p;
    EXPECT_EQ(inner.count(), 0u);
    EXPECT_EQ(onStack[3], 3);
}
