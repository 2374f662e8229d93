// The worker's arithmetic, run on the real instructions through munch_passes.
#include "worker/load_worker.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "common/lane_bits.h"
#include "stretch/default_chain.h"
#include "stretch/worker_stretch.h"
#include "unit/built_units.h"
#include "units/vector_unit.h"

namespace {

using lanes = std::array<float, 4>;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

std::uint32_t bits_of(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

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
    return static_cast<float>(static_cast<double>(static_cast<float>(x + step)) - step);
}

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
    expect_lanes(c.after_one_pass, run_passes(once, 12345), "12345 passes after the first");
}

INSTANTIATE_TEST_SUITE_P(cases, worker_arithmetic, testing::ValuesIn(worker_cases),
                         [](const testing::TestParamInfo<worker_case>& info) { return std::string(info.param.name); });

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
    const lanes start = {0.1f, FLT_TRUE_MIN, -0.0f, above(FLT_MAX / 0x1p1f)};
    expect_lanes(start, run_passes(start, 0), "after no pass");
}

}  // namespace

// The checked loop, through munch_checked, which runs the worker's own
// stretch: its loads, its passes and its compare.
namespace {

lanes start_lanes()
{
    lanes start;
    std::memcpy(start.data(), &start_x, sizeof start);
    return start;
}

float with_bits(float value, std::uint32_t flip)
{
    std::uint32_t bits = bits_of(value) ^ flip;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

#if defined(__x86_64__) || defined(__i386__)
// MXCSR: the rounding mode in bits 13 and 14, flush-to-zero in bit 15 and
// denormals-are-zero in bit 6.
using fp_control = unsigned;
fp_control read_fp_control()
{
    fp_control value;
    __asm__ volatile("stmxcsr %0" : "=m"(value));
    return value;
}
void write_fp_control(fp_control value)
{
    __asm__ volatile("ldmxcsr %0" : : "m"(value));
}
const fp_control rounding_field = 3u << 13;
const fp_control rounding_modes[] = {0u << 13, 1u << 13, 2u << 13, 3u << 13};  // nearest, down, up, to zero
const fp_control flush_to_zero = (1u << 15) | (1u << 6);
#elif defined(__aarch64__)
// FPCR: the rounding mode in bits 22 and 23, flush-to-zero in bit 24.
using fp_control = unsigned long;
fp_control read_fp_control()
{
    fp_control value;
    __asm__ volatile("mrs %0, fpcr" : "=r"(value));
    return value;
}
void write_fp_control(fp_control value)
{
    __asm__ volatile("msr fpcr, %0" : : "r"(value));
}
const fp_control rounding_field = 3ul << 22;
const fp_control rounding_modes[] = {0ul << 22, 2ul << 22, 1ul << 22, 3ul << 22};  // nearest, down, up, to zero
const fp_control flush_to_zero = 1ul << 24;
#else
#error "no floating-point control for this processor in the tests"
#endif

// Ten million passes, as whole stretches; under an emulator (VECLOAD_EMULATED,
// set for the qemu build), where they take minutes a setting, four. A
// stretch is a function of its registers alone, so once one has given back
// its start values every later one does: the emulator has nothing more to
// show, where a real processor warms through the long run.
unsigned long long count_fixed_point_checks()
{
    if (std::getenv("VECLOAD_EMULATED") != nullptr)
        return 4;
    return (10000000ull + passes_per_check - 1) / passes_per_check;
}

// Runs `run(mode, flush)` under each of the four rounding modes, with
// flush-to-zero and denormals-are-zero off and on, then `check(mode, when)`
// under the settings the test began with, `when` naming the setting.
template <typename Run, typename Check> void under_every_fp_setting(Run run, Check check)
{
    const fp_control saved = read_fp_control();
    for (int mode = 0; mode < 4; ++mode) {
        for (const bool flush : {false, true}) {
            write_fp_control((saved & ~rounding_field & ~flush_to_zero) | rounding_modes[mode] |
                             (flush ? flush_to_zero : 0));
            run(mode, flush);
            write_fp_control(saved);
            std::string setting = "rounding mode ";
            setting += std::to_string(mode);
            setting += ", flush ";
            setting += std::to_string(flush);
            check(mode, setting);
        }
    }
}

TEST(checked_loop, start_value_is_kept_under_every_rounding_mode_and_flush_to_zero)
{
    std::array<std::uint32_t, 4> rounded_lane_0 = {};
    lanes x, inexact;
    unsigned wrong = 0;
    under_every_fp_setting(
        [&](int, bool) {
            x = start_lanes();
            wrong = munch_checked(x.data(), count_fixed_point_checks());
            inexact = {0.1f, 0.1f, 0.1f, 0.1f};
            munch_passes(inexact.data(), 1);
        },
        [&](int mode, const std::string& when) {
            EXPECT_EQ(0u, wrong) << when;
            expect_lanes(start_lanes(), x, when);
            rounded_lane_0[mode] = bits_of(inexact[0]);
        });
    // The modes did reach the chain: an inexact value rounds apart.
    EXPECT_NE(rounded_lane_0[1], rounded_lane_0[2]) << "rounding down and up gave the same result";
}

struct wrong_case {
    const char* name;
    int lane;            // -1: every lane
    std::uint32_t flip;  // bits flipped in the start value, or 0
    float value;         // used where flip is 0
};

void PrintTo(const wrong_case& c, std::ostream* os)
{
    *os << c.name << " in lane " << c.lane;
}

const float lane_start[4] = {start_x[0], start_x[1], start_x[2], start_x[3]};

std::vector<wrong_case> make_wrong_cases()
{
    std::vector<wrong_case> cases;
    for (int lane = 0; lane < 4; ++lane) {
        cases.push_back({"lowest_bit", lane, 1u, 0});
        cases.push_back({"mantissa_bit", lane, 1u << 11, 0});
        cases.push_back({"highest_mantissa_bit", lane, 1u << 22, 0});
        cases.push_back({"exponent_bit", lane, 1u << 23, 0});
        cases.push_back({"sign", lane, 1u << 31, 0});
        cases.push_back({"one_ulp_up", lane, 0, std::nextafter(lane_start[lane], inf)});
        cases.push_back({"nan", lane, 0, nan});
        cases.push_back({"infinity", lane, 0, inf});
        cases.push_back({"zero", lane, 0, 0.0f});
    }
    cases.push_back({"a_bit_in_every_lane", -1, 1u << 5, 0});
    return cases;
}

class check_finds : public testing::TestWithParam<wrong_case> {};

TEST_P(check_finds, wrong_value_in_its_lane)
{
    const wrong_case& c = GetParam();
    lanes x = start_lanes();
    unsigned expected = 0;
    for (int lane = 0; lane < 4; ++lane) {
        if (c.lane >= 0 && lane != c.lane)
            continue;
        x[lane] = c.flip ? with_bits(x[lane], c.flip) : c.value;
        expected |= 1u << lane;
    }
    EXPECT_EQ(expected, munch_checked(x.data(), 5));
    // The check hands out what it found: still wrong where it was planted,
    // right everywhere else.
    const lanes start = start_lanes();
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(((expected >> lane) & 1) != 0, bits_of(x[lane]) != bits_of(start[lane])) << "lane " << lane;
}

INSTANTIATE_TEST_SUITE_P(cases, check_finds, testing::ValuesIn(make_wrong_cases()),
                         [](const testing::TestParamInfo<wrong_case>& info) {
                             return std::string(info.param.name) + "_lane_" +
                                    (info.param.lane < 0 ? std::string("all") : std::to_string(info.param.lane));
                         });

// The full-unit workers of this build, every kind of each, on the real
// instructions where this machine can run it.
class full_unit : public testing::TestWithParam<built_kind> {
protected:
    void SetUp() override
    {
        const built_kind& built = GetParam();
        if ((find_usable_kinds(*built.unit, read_vector_facts()) & (1u << built.kind)) == 0)
            GTEST_SKIP() << "this processor or its system cannot run " << kind_table[built.kind].name << " on "
                         << built.unit->name;
        stretch = find_unit_kind(*built.unit, built.kind).stretch;
        bytes = find_lane_bytes(stretch->kind);
    }

    // The chains' values, lane after lane, as the stretch lays them out.
    std::vector<unsigned char> start_values() const
    {
        std::vector<unsigned char> start(most_value_bytes), factors(most_factor_bytes);
        fill_full_state(*stretch, start.data(), factors.data());
        start.resize(static_cast<size_t>(stretch->chains) * static_cast<size_t>(stretch->lanes * bytes));
        return start;
    }

    int count_values() const
    {
        return stretch->chains * stretch->lanes;
    }

    // Value `index` with `bit` flipped.
    void flip(std::vector<unsigned char>& values, int index, int bit) const
    {
        store_lane(values.data(), index, bytes, load_lane(values.data(), index, bytes) ^ lane_bits{1} << bit);
    }

    const worker_stretch* stretch = nullptr;
    int bytes = 4;
};

void expect_same_bits(const std::vector<unsigned char>& expected, const std::vector<unsigned char>& actual, int bytes,
                      const std::string& when)
{
    ASSERT_EQ(expected.size(), actual.size());
    for (int index = 0; index < static_cast<int>(expected.size()) / bytes; ++index)
        ASSERT_EQ(load_lane(expected.data(), index, bytes), load_lane(actual.data(), index, bytes))
            << when << ", value " << index;
}

TEST_P(full_unit, start_values_are_kept_under_every_rounding_mode_and_flush_to_zero)
{
    const std::vector<unsigned char> start = start_values();
    std::vector<unsigned char> values;
    unsigned wrong = 0;
    under_every_fp_setting(
        [&](int, bool) {
            values = start;
            wrong = munch_full_checked(*stretch, values.data(), count_fixed_point_checks());
        },
        [&](int, const std::string& when) {
            EXPECT_EQ(0u, wrong) << when;
            expect_same_bits(start, values, bytes, when);
        });
}

TEST_P(full_unit, every_chain_starts_apart)
{
    // A chain is told by its register's lanes together (the fault tool finds
    // it so): no two alike. A lane may meet another chain's value where the
    // multiplicand leaves its x only a few bits.
    const std::vector<unsigned char> start = start_values();
    std::set<std::vector<lane_bits>> seen;
    for (int chain = 0; chain < stretch->chains; ++chain) {
        std::vector<lane_bits> lanes(static_cast<size_t>(stretch->lanes));
        for (int lane = 0; lane < stretch->lanes; ++lane)
            lanes[static_cast<size_t>(lane)] = load_lane(start.data(), chain * stretch->lanes + lane, bytes);
        seen.insert(lanes);
    }
    EXPECT_EQ(static_cast<size_t>(stretch->chains), seen.size());
    EXPECT_GE(stretch->chains, 5);
}

TEST_P(full_unit, check_finds_a_wrong_value_in_its_chain_and_lane)
{
    const int last_chain = stretch->chains - 1, last_lane = stretch->lanes - 1, top = 8 * bytes - 1;
    const std::vector<unsigned char> start = start_values();
    // (chain, lane, bit flipped): the first and last of each, the lowest and
    // highest bits, and bits between (a float's exponent, a double's
    // mantissa, an integer's middle).
    const struct {
        int chain, lane, bit;
    } cases[] = {{0, 0, 0},
                 {last_chain, last_lane, top - 9},
                 {last_chain / 2, last_lane, top - 8},
                 {last_chain, 0, top},
                 {1, last_lane / 2 + 1, top / 3}};
    for (const auto& c : cases) {
        const int index = c.chain * stretch->lanes + c.lane;
        std::vector<unsigned char> values = start;
        flip(values, index, c.bit);
        EXPECT_NE(0u, munch_full_checked(*stretch, values.data(), 3)) << "chain " << c.chain << ", lane " << c.lane;
        // What the check saw is wrong exactly where the bit was flipped.
        for (int other = 0; other < count_values(); ++other)
            EXPECT_EQ(other == index, load_lane(values.data(), other, bytes) != load_lane(start.data(), other, bytes))
                << "flipped chain " << c.chain << ", lane " << c.lane << "; value " << other;
    }
}

TEST_P(full_unit, a_flip_of_any_bit_is_never_rounded_away)
{
    // A pass multiplies a wrong lane's error by P, and a low bit's error
    // could be lost in the rounding of x * P; an integer's could be shifted
    // out of its lane: every bit of every value must be found. No lane of a
    // stretch reaches another (check_finds_a_wrong_value_in_its_chain_and_lane),
    // so one bit is flipped in every value at once, and each value that the
    // check saw wrong is one whose flip it found: its values due are the
    // start values, none of them zero, so no value of other bits (a zero of
    // the other sign) compares equal to one.
    const std::vector<unsigned char> start = start_values();
    const lane_bits sign = lane_bits{1} << (8 * bytes - 1);
    for (int index = 0; index < count_values(); ++index)
        ASSERT_NE(lane_bits{0}, load_lane(start.data(), index, bytes) & ~sign) << "value " << index;
    for (int bit = 0; bit < 8 * bytes; ++bit) {
        std::vector<unsigned char> values = start;
        for (int index = 0; index < count_values(); ++index)
            flip(values, index, bit);
        EXPECT_NE(0u, munch_full_checked(*stretch, values.data(), 1)) << "bit " << bit;
        for (int index = 0; index < count_values(); ++index)
            EXPECT_NE(load_lane(start.data(), index, bytes), load_lane(values.data(), index, bytes))
                << "value " << index << ", bit " << bit;
    }
}

INSTANTIATE_TEST_SUITE_P(units, full_unit, testing::ValuesIn(built_kinds()),
                         [](const testing::TestParamInfo<built_kind>& info) { return name_built_kind(info.param); });

TEST(checked_loop, right_value_passes_every_check)
{
    lanes x = start_lanes();
    EXPECT_EQ(0u, munch_checked(x.data(), 3));
    expect_lanes(start_lanes(), x, "after 3 checks");
}

}  // namespace
