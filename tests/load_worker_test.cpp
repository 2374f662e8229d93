// The worker's arithmetic, run on the real instructions through munch_passes.
#include "load_worker.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

using lanes = std::array<float, 4>;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Compared as floats, -0.0f equals 0.0f; the bits tell them apart, which the negative zero case
// depends on.
std::uint32_t bits_of(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// munch_passes works in place, so `start` is taken by value: the caller's lanes stay as they were
// and can start another run.
lanes run_passes(lanes start, unsigned long long passes)
{
    munch_passes(start.data(), passes);
    return start;
}

// Lane `lane` adds lane + 1 and takes it away again, each step rounded to
// single precision: in double both steps are exact, so this rounds as IEEE does.
float round_like_lane(float x, int lane)
{
    const double step = lane + 1;
    // The inner cast rounds the sum before the step is taken away. For 7.77f in lane 3 the sum is
    // about 11.77, where floats lie twice as far apart as near 7.77, so the lowest bit can be
    // lost.
    return static_cast<float>(static_cast<double>(static_cast<float>(x + step)) - step);
}

// This goes towards positive infinity, so the cases for negative thresholds negate its result to
// get the next larger magnitude.
float above(float x)
{
    return std::nextafter(x, inf);
}

struct worker_case {
    const char* name;
    lanes start;
    lanes after_one_pass;
};

void PrintTo(const worker_case& c, std::ostream* os)
{
    *os << c.name;
}

// A lane's position matters, as lane 3 adds 4. Floats just below 4 are about 2.4e-7 apart, so
// -1e-7f + 4 rounds to 4 and taking 4 away leaves positive zero. Likewise 1e30f overflows in lane
// 3, whose threshold is about 7.9e28, though it would stay in lane 0.
const worker_case worker_cases[] = {
    {"zero", {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
    {"negative_zero_becomes_positive", {-0.0f, -0.0f, -0.0f, -0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
    {"subnormals_become_zero", {FLT_TRUE_MIN, -FLT_TRUE_MIN, FLT_MIN / 2, -FLT_MIN * 0.75f}, {0.0f, 0.0f, 0.0f, 0.0f}},
    {"tiny_normals_become_zero", {FLT_MIN, -1e-30f, 1e-8f, -1e-7f}, {0.0f, 0.0f, 0.0f, 0.0f}},
    {"infinities_stay", {inf, -inf, -inf, inf}, {inf, -inf, -inf, inf}},
    {"exact_values_stay", {1.5f, -1000.0f, 0.25f, 12345.0f}, {1.5f, -1000.0f, 0.25f, 12345.0f}},
    {"inexact_values_round_once",
     {0.1f, -0.3f, 1e-3f, 7.77f},
     {round_like_lane(0.1f, 0), round_like_lane(-0.3f, 1), round_like_lane(1e-3f, 2), round_like_lane(7.77f, 3)}},
    // The largest magnitude that lane's C can double, scale or shift without
    // overflowing stays; the next float up overflows at step 3.
    {"overflow_thresholds_stay",
     {FLT_MAX / 0x1p1f, FLT_MAX / 0x1p8f, -FLT_MAX / 0x1p16f, FLT_MAX / 0x1p32f},
     {FLT_MAX / 0x1p1f, FLT_MAX / 0x1p8f, -FLT_MAX / 0x1p16f, FLT_MAX / 0x1p32f}},
    {"above_thresholds_overflow",
     {above(FLT_MAX / 0x1p1f), above(FLT_MAX / 0x1p8f), above(FLT_MAX / 0x1p16f), above(FLT_MAX / 0x1p32f)},
     {inf, inf, inf, inf}},
    {"below_negative_thresholds_overflow",
     {-above(FLT_MAX / 0x1p1f), -above(FLT_MAX / 0x1p8f), -above(FLT_MAX / 0x1p16f), -above(FLT_MAX / 0x1p32f)},
     {-inf, -inf, -inf, -inf}},
    {"lanes_are_independent", {inf, 0.1f, FLT_TRUE_MIN, 1e30f}, {inf, round_like_lane(0.1f, 1), 0.0f, inf}},
};

class worker_arithmetic : public testing::TestWithParam<worker_case> {};

// Equal bits are required, so this does not suit NaN, whose sign and payload may vary; NaN has a
// test of its own.
void expect_lanes(const lanes& expected, const lanes& actual, const std::string& when)
{
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(bits_of(expected[lane]), bits_of(actual[lane]))
            << when << ", lane " << lane << ": expected " << expected[lane] << ", got " << actual[lane];
}

TEST_P(worker_arithmetic, one_pass_then_fixed)
{
    const worker_case& c = GetParam();
    const lanes once = run_passes(c.start, 1);
    expect_lanes(c.after_one_pass, once, "after one pass");
    // A lane that is finite (or infinite) after a pass keeps that value for ever.
    expect_lanes(c.after_one_pass, run_passes(c.start, 1000), "after 1000 passes");
    // This starts from the stored result, so it also shows that leaving munch_passes and entering
    // it again does not move a settled value.
    expect_lanes(c.after_one_pass, run_passes(once, 12345), "12345 passes after the first");
}

INSTANTIATE_TEST_SUITE_P(cases, worker_arithmetic, testing::ValuesIn(worker_cases),
                         [](const testing::TestParamInfo<worker_case>& info) { return std::string(info.param.name); });

// NaN equals nothing, itself included, so isnan checks those lanes. Lane 1 holds 1.5f, which
// survives exactly: 1.5 + 2 - 2.
TEST(worker_arithmetic_nan, nan_stays_in_its_lane)
{
    const lanes result = run_passes({nan, 1.5f, -nan, nan}, 1000);
    EXPECT_TRUE(std::isnan(result[0]));
    EXPECT_EQ(1.5f, result[1]);
    EXPECT_TRUE(std::isnan(result[2]));
    EXPECT_TRUE(std::isnan(result[3]));
}

TEST(worker_arithmetic_passes, zero_passes_change_nothing)
{
    // One pass would change each of these lanes: 0.1f rounds, the subnormal and -0.0f become
    // positive zero, and the last overflows. A pass run by mistake would therefore show in any
    // lane.
    const lanes start = {0.1f, FLT_TRUE_MIN, -0.0f, above(FLT_MAX / 0x1p1f)};
    expect_lanes(start, run_passes(start, 0), "after no pass");
}

}  // namespace
