// What the full-unit chains put through the multiplier, from the very tables
// the stretches load: each pass multiplies x by its multiplicand and the
// partner y by u. A bit of an operand's significand is exercised where it
// is 1 in some lane and 0 in another; a pair of bits (i of the one operand,
// j of the other) meets in a partial product where both are 1 in one lane.
// An exact product of two significands (bit 23 the leading one) can have
// both bits only where i + j >= 23: those pairs are the reachable ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "unit/built_units.h"
#include "units/vector_unit.h"
#include "worker/full_values.h"
#include "worker/load_worker.h"
#include "worker/worker_stretch.h"

namespace {

constexpr int significand_bits = 24;

std::uint32_t significand_of(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x7fffffu) | 0x800000u;
}

struct coverage {
    std::uint32_t ones[2] = {}, zeros[2] = {};  // per operand: bits seen 1, seen 0
    bool pairs[significand_bits][significand_bits] = {};
    int products = 0;

    void add(float first, float second)
    {
        const std::uint32_t operands[2] = {significand_of(first), significand_of(second)};
        for (int side = 0; side < 2; ++side) {
            ones[side] |= operands[side];
            zeros[side] |= ~operands[side] & 0xffffffu;
        }
        for (int i = 0; i < significand_bits; ++i)
            for (int j = 0; j < significand_bits; ++j)
                pairs[i][j] = pairs[i][j] || ((operands[0] >> i & 1) != 0 && (operands[1] >> j & 1) != 0);
        ++products;
    }

    // The bits between the leading one and the last that are both 1 and 0
    // somewhere (the last is 1 only where the other operand is a power of
    // two, no real multiplication).
    int count_varied(int side) const
    {
        return __builtin_popcount(ones[side] & zeros[side] & 0x7ffffeu);
    }

    // Reachable pairs used: on the diagonal i + j = 23 (a product of
    // exactly 24 bits; i and j from 1 to 22, as bit 0 of one operand is 1
    // only where the other is a power of two) and above it.
    void count_pairs(int& diagonal, int& above) const
    {
        diagonal = above = 0;
        for (int i = 1; i < significand_bits; ++i)
            for (int j = 1; j < significand_bits; ++j)
                if (pairs[i][j] && i + j >= significand_bits - 1)
                    ++(i + j == significand_bits - 1 ? diagonal : above);
    }
};

// The two multiplications of a pass over every lane of every chain.
void measure(const worker_stretch& stretch, coverage& of_x, coverage& of_y)
{
    std::vector<float> start(most_value_bytes / sizeof(float)), factors(most_factor_bytes / sizeof(float));
    fill_full_state(stretch, start.data(), factors.data());
    for (int chain = 0; chain < stretch.chains; ++chain)
        for (int lane = 0; lane < stretch.lanes; ++lane) {
            const auto at = [&](full_factor factor) {
                return factors[static_cast<size_t>(
                                   find_full_factor_offset(factor, chain, stretch.chains, stretch.lanes)) +
                               static_cast<size_t>(lane)];
            };
            of_x.add(start[static_cast<size_t>(chain) * static_cast<size_t>(stretch.lanes) + static_cast<size_t>(lane)],
                     at(factor_multiplicand));
            of_y.add(at(factor_partner), at(factor_u));
        }
}

class multiplier_coverage : public testing::TestWithParam<const vector_unit*> {};

TEST_P(multiplier_coverage, every_reachable_bit_and_pair_is_used)
{
    const worker_stretch& stretch = *GetParam()->kinds[kind_float].stretch;
    coverage of_x, of_y, both;
    measure(stretch, of_x, of_y);
    measure(stretch, both, both);
    int diagonal = 0, above = 0, x_diagonal = 0, x_above = 0;
    both.count_pairs(diagonal, above);
    of_x.count_pairs(x_diagonal, x_above);
    std::printf(
        "%-7s %2d chains x %2d lanes: x * P: x %2d/22 bits, P %2d/22, pairs %2d/22 + %3d/276; "
        "y * u: y %2d/22, u %2d/22; both: pairs %2d/22 + %3d/276\n",
        GetParam()->name, stretch.chains, stretch.lanes, of_x.count_varied(0), of_x.count_varied(1), x_diagonal,
        x_above, of_y.count_varied(0), of_y.count_varied(1), diagonal, above);
    // With a hundred products and more, every bit of either operand of
    // x * P, and of the partner, is 1 in one lane and 0 in another (u is
    // one odd number of a few bits a lane), and every reachable pair meets
    // in one. A 32-bit build's 6 or 7 registers give too few for all.
    if (of_x.products >= 100) {
        EXPECT_EQ(22, of_x.count_varied(0));
        EXPECT_EQ(22, of_x.count_varied(1));
        EXPECT_EQ(22, of_y.count_varied(0));
        EXPECT_EQ(22, diagonal);
        EXPECT_EQ(276, above);
    }
    EXPECT_GE(above, 200);
}

INSTANTIATE_TEST_SUITE_P(units, multiplier_coverage, testing::ValuesIn(built_units()),
                         [](const testing::TestParamInfo<const vector_unit*>& info) {
                             return std::string(info.param->name);
                         });

}  // namespace
