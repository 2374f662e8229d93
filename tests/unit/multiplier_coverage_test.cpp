// What the full-unit chains put through the multiplier, from the very tables
// the stretches load, for the floating-point kinds: each pass multiplies x
// by its multiplicand and the partner y by u. A bit of an operand's
// significand is exercised where it is 1 in some lane and 0 in another; a
// pair of bits (i of the one operand, j of the other) meets in a partial
// product where both are 1 in one lane. An exact product of two
// significands of w bits (bit w - 1 the leading one) can have both bits only
// where i + j >= w - 1: those pairs are the reachable ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/lane_bits.h"
#include "stretch/full_values.h"
#include "stretch/worker_stretch.h"
#include "unit/built_units.h"
#include "units/vector_unit.h"
#include "worker/load_worker.h"

namespace {

constexpr int most_significand_bits = 53;

struct coverage {
    int bits;                                   // of the kind's significand, the leading one included
    std::uint64_t ones[2] = {}, zeros[2] = {};  // per operand: bits seen 1, seen 0
    bool pairs[most_significand_bits][most_significand_bits] = {};
    int products = 0;

    explicit coverage(int significand_bits) : bits(significand_bits) {}

    std::uint64_t significand_of(lane_bits value) const
    {
        const std::uint64_t fraction = (std::uint64_t{1} << (bits - 1)) - 1;
        return (value & fraction) | (fraction + 1);
    }

    void add(lane_bits first, lane_bits second)
    {
        const std::uint64_t operands[2] = {significand_of(first), significand_of(second)};
        const std::uint64_t all = (std::uint64_t{1} << bits) - 1;
        for (int side = 0; side < 2; ++side) {
            ones[side] |= operands[side];
            zeros[side] |= ~operands[side] & all;
        }
        for (int i = 0; i < bits; ++i)
            for (int j = 0; j < bits; ++j)
                pairs[i][j] = pairs[i][j] || ((operands[0] >> i & 1) != 0 && (operands[1] >> j & 1) != 0);
        ++products;
    }

    // The bits between the leading one and the last that are both 1 and 0
    // somewhere (the last is 1 only where the other operand is a power of
    // two, no real multiplication).
    int count_varied(int side) const
    {
        const std::uint64_t inner = ((std::uint64_t{1} << (bits - 1)) - 1) & ~std::uint64_t{1};
        return __builtin_popcountll(ones[side] & zeros[side] & inner);
    }

    // Reachable pairs used: on the diagonal i + j = w - 1 (a product of
    // exactly w bits; i and j from 1, as bit 0 of one operand is 1 only
    // where the other is a power of two) and above it, the leading ones
    // included.
    void count_pairs(int& diagonal, int& above) const
    {
        diagonal = above = 0;
        for (int i = 1; i < bits; ++i)
            for (int j = 1; j < bits; ++j)
                if (pairs[i][j] && i + j >= bits - 1)
                    ++(i + j == bits - 1 ? diagonal : above);
    }

    // How many there are above the diagonal: the pairs of 1 to w - 1 that
    // add up to more than w - 1 (276 for a float, 1378 for a double).
    int count_reachable_above() const
    {
        return (bits - 1) * bits / 2;
    }
};

// The two multiplications of a pass over every lane of every chain.
void measure(const worker_stretch& stretch, coverage& of_x, coverage& of_y)
{
    const int bytes = find_lane_bytes(stretch.kind);
    std::vector<unsigned char> start(most_value_bytes), factors(most_factor_bytes);
    fill_full_state(stretch, start.data(), factors.data());
    for (int chain = 0; chain < stretch.chains; ++chain)
        for (int lane = 0; lane < stretch.lanes; ++lane) {
            const auto at = [&](full_factor factor) {
                return load_lane(factors.data(),
                                 find_full_factor_offset(factor, chain, stretch.chains, stretch.lanes) + lane, bytes);
            };
            of_x.add(load_lane(start.data(), chain * stretch.lanes + lane, bytes), at(factor_multiplicand));
            of_y.add(at(factor_partner), at(factor_u));
        }
}

std::vector<built_kind> floating_point_kinds()
{
    std::vector<built_kind> kinds;
    for (const built_kind& built : built_kinds())
        if (!find_kind_traits(built.kind).integer)
            kinds.push_back(built);
    return kinds;
}

class multiplier_coverage : public testing::TestWithParam<built_kind> {};

TEST_P(multiplier_coverage, every_reachable_bit_and_pair_is_used)
{
    const worker_stretch& stretch = *find_unit_kind(*GetParam().unit, GetParam().kind).stretch;
    const int bits = find_kind_traits(stretch.kind).significand_bits, inner = bits - 2;
    coverage of_x(bits), of_y(bits), both(bits);
    measure(stretch, of_x, of_y);
    measure(stretch, both, both);
    int diagonal = 0, above = 0, x_diagonal = 0, x_above = 0;
    both.count_pairs(diagonal, above);
    of_x.count_pairs(x_diagonal, x_above);
    const int reachable = both.count_reachable_above();
    std::printf(
        "%-7s %-6s %2d chains x %2d lanes: x * P: x %2d/%d bits, P %2d/%d, pairs %2d/%d + %4d/%d; "
        "y * u: y %2d/%d, u %2d/%d; both: pairs %2d/%d + %4d/%d\n",
        GetParam().unit->name, kind_table[stretch.kind].name, stretch.chains, stretch.lanes, of_x.count_varied(0),
        inner, of_x.count_varied(1), inner, x_diagonal, inner, x_above, reachable, of_y.count_varied(0), inner,
        of_y.count_varied(1), inner, diagonal, inner, above, reachable);
    // With a hundred products and more, every bit of either operand of
    // x * P, and of the partner, is 1 in one lane and 0 in another (u is
    // one odd number of a few bits a lane). For float every reachable pair
    // meets in one; a 32-bit build's 6 or 7 registers give too few for all,
    // and so do a double's 1275 pairs above the diagonal for any unit.
    if (of_x.products >= 100) {
        EXPECT_EQ(inner, of_x.count_varied(0));
        EXPECT_EQ(inner, of_x.count_varied(1));
        EXPECT_EQ(inner, of_y.count_varied(0));
    }
    if (stretch.kind == kind_float) {
        if (of_x.products >= 100) {
            EXPECT_EQ(inner, diagonal);
            EXPECT_EQ(reachable, above);
        }
        EXPECT_GE(above, 200);
    }
}

INSTANTIATE_TEST_SUITE_P(units, multiplier_coverage, testing::ValuesIn(floating_point_kinds()),
                         [](const testing::TestParamInfo<built_kind>& info) { return name_built_kind(info.param); });

}  // namespace
