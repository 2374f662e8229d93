// The clock the load measures: the arithmetic from a chain's time, and the
// real chain on this processor.
#include "worker/clock_probe.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "units/clock_chain.h"

namespace {

TEST(clock_probe, kilohertz_from_the_quickest_chain)
{
    // (additions, ns, kHz)
    const struct {
        long long additions, ns, khz;
    } cases[] = {{65536, 20480, 3200000}, {65536, 65536, 1000000}, {1000, 3, 333333333}, {65536, 0, 0}, {0, 5, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c.khz, find_clock_khz(c.additions, c.ns)) << c.additions << " in " << c.ns << " ns";
}

TEST(clock_probe, the_chain_on_this_processor)
{
    const long long khz = measure_clock_khz();
    if (!run_clock_chain()) {
        EXPECT_EQ(0, khz) << "the portable build knows no cycle count";
        return;
    }
    // An emulator runs the chain at its own pace, not the processor's.
    if (std::getenv("VECLOAD_EMULATED"))
        GTEST_SKIP() << "under an emulator the chain's pace is the emulator's";
    EXPECT_GT(khz, 200000) << "slower than any processor this runs on";
    EXPECT_LT(khz, 7000000) << "faster than any processor's clock";
}

}  // namespace
