// Where --pin binds each worker.
#include "placement/pin_plan.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Worker w gets the usable processor at place w modulo their count: of {2, 5, 11}, worker 6 gets
// place 0, which is processor 2.
TEST(pin_plan, one_processor_a_worker_in_order_and_round_robin)
{
    // (processors vecload may use, workers, the processor of each worker)
    const struct {
        std::vector<int> usable;
        int workers;
        std::vector<int> plan;
    } cases[] = {
        {{0, 1, 2, 3}, 4, {0, 1, 2, 3}},
        {{0, 1, 2, 3}, 8, {0, 1, 2, 3, 0, 1, 2, 3}},
        {{0, 1, 2, 3}, 2, {0, 1}},
        {{2, 5, 11}, 7, {2, 5, 11, 2, 5, 11, 2}},
        {{7}, 3, {7, 7, 7}},
        {{0, 1}, 1, {0}},
    };
    for (const auto& c : cases) {
        // The plan starts out as {-9, -9}, numbers no case expects, so an entry left unwritten
        // fails the comparison.
        std::vector<processor_number> usable, plan(static_cast<size_t>(c.workers), processor_number{-9, -9});
        for (const int number : c.usable)
            usable.push_back({-1, number});
        plan_pins(usable.data(), static_cast<int>(usable.size()), c.workers, plan.data());
        std::vector<int> numbers;
        for (const auto& processor : plan) {
            EXPECT_EQ(-1, processor.group);
            numbers.push_back(processor.number);
        }
        EXPECT_EQ(c.plan, numbers);
    }
}

TEST(pin_plan, keeps_the_processor_group)
{
    // The third entry has number 0 but group 1, so a plan that copied numbers alone would fail.
    // The fourth worker wraps round to the first entry, 62 in group 0.
    const processor_number usable[] = {{0, 62}, {0, 63}, {1, 0}};
    processor_number plan[4];
    plan_pins(usable, 3, 4, plan);
    EXPECT_EQ(1, plan[2].group);
    EXPECT_EQ(0, plan[2].number);
    EXPECT_EQ(0, plan[3].group);
    EXPECT_EQ(62, plan[3].number);
}

}  // namespace
