#include "worker/full_values.h"

#include <cstdint>
#include <cstring>

namespace {

// 2^exponent, for the normal range, built from its bits: exact, and with no
// need of the maths library.
float power_of_two(int exponent)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(exponent + 127) << 23;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// An integer below 2^24, times 2^exponent: exact.
float scale(std::uint32_t whole, int exponent)
{
    return static_cast<float>(whole) * power_of_two(exponent);
}

// A well-mixed 32-bit number for each (chain, lane, lanes, what it is for).
std::uint32_t mix(int chain, int lane, int lanes, std::uint32_t use)
{
    std::uint32_t h = static_cast<std::uint32_t>(chain) * 0x9e3779b1u ^ static_cast<std::uint32_t>(lane) * 0x85ebca77u ^
                      static_cast<std::uint32_t>(lanes) * 0xc2b2ae3du ^ use * 0x27d4eb2fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

int count_bits_wide(std::uint32_t value)
{
    int width = 0;
    for (; value != 0; value >>= 1)
        ++width;
    return width;
}

// The lane's power of two: magnitudes from 2^-6 to 2^30, far from overflow
// and from the subnormals.
int find_exponent(int lane)
{
    return (lane * 5) % 13 - 6;
}

// The lane's u: 1 in every other lane, which takes the special products
// below; else odd, of 2 to 4 bits, so that P = U * V + 1 can still be of
// almost any width.
std::uint32_t find_u(int lane, int lanes)
{
    if (lane % 2 == 0)
        return 1;
    const int width = 2 + lane / 2 % 3;
    const std::uint32_t top = 1u << (width - 1);
    return top | (mix(-1, lane, lanes, 1) & (top - 1)) | 1u;
}

// What the products may reach: X * P and X * P +- t stay below 2^24.
constexpr std::uint32_t most_product = (1u << 24) - 17;

// The integers of one lane of one chain: its X and V, and P = U * V + 1.
struct lane_integers {
    std::uint32_t x, v, p;
    bool negative;
};

// The products that random ones seldom meet, in the lanes where u is 1,
// the first chains first. Of operands a and b bits wide: 22 with
// a + b = 25, 2^(a-1) + 3 times 2^(b-1) + 3, whose low bits meet on the
// diagonal (bits i and 23 - i of the two significands) and beside it; then
// 21 with a + b = 24 and both top bits set, 3 * 2^(a-2) + 1 times
// 3 * 2^(b-2) + 1, a from both ends in turn. Below 3 bits an operand is 3
// or 1. Product k gives X and the multiplicand m (P, or P - 1 in a fused
// chain).
constexpr int special_products = 22 + 21;

void find_special_product(int k, std::uint32_t& x, std::uint32_t& m)
{
    const bool diagonal = k < 22;
    const int corner = k - 22;
    const int width_x = diagonal ? 23 - k : corner % 2 == 0 ? 2 + corner / 2 : 22 - corner / 2;
    const int width_m = (diagonal ? 25 : 24) - width_x;
    const auto spread = [diagonal](int width) {
        if (width < 3)
            return width == 2 ? 3u : 1u;
        return diagonal ? (1u << (width - 1)) + 3 : (3u << (width - 2)) + 1;
    };
    x = spread(width_x);
    m = spread(width_m);
}

lane_integers find_integers(int chain, int lane, int lanes, chain_shape shape)
{
    const bool fused = shape == shape_fused || shape == shape_fused_with_addend;
    const std::uint32_t u = find_u(lane, lanes);
    const std::uint32_t h = mix(chain, lane, lanes, 6), g = mix(chain, lane, lanes, 7);
    const bool negative = (h & 0x80000000u) != 0;
    const int special = chain * ((lanes + 1) / 2) + lane / 2;
    if (u == 1 && special < special_products) {
        std::uint32_t x, m;
        find_special_product(special, x, m);
        const std::uint32_t p = fused ? m + 1 : m;
        // A fused chain's x * (m + 1) must fit too: the widest x do not.
        if (static_cast<unsigned long long>(x) * p <= most_product)
            return {x, p - 1, p, negative};
    }
    // P's width steps through every width from just wider than u to 23 bits
    // as the chains go, and V fills it: odd or even, so is P.
    const int width_u = count_bits_wide(u);
    const int widths = 23 - width_u;
    const int width_p = width_u + 1 + (chain * 7 + lane * 3 + static_cast<int>(g & 3)) % widths;
    const std::uint32_t least_v = ((1u << (width_p - 1)) - 1 + u - 1) / u, most_v = ((1u << width_p) - 2) / u;
    const std::uint32_t v = least_v + (g >> 8) % (most_v - least_v + 1);
    const std::uint32_t p = u * v + 1;
    // X as wide as the product allows: the most it can be, or its bits the
    // lane's own; odd where it can be.
    const std::uint32_t most_x = most_product / p;
    const std::uint32_t top = 1u << (count_bits_wide(most_x | 1u) - 1);
    std::uint32_t x = (h & 0x40000000u) != 0 ? most_x : top + (h & 0x3fffffffu) % (most_x - top + 1);
    if ((x | 1u) <= most_x)
        x |= 1u;
    return {x, v, p, negative};
}

float signed_scale(std::uint32_t whole, int lane, bool negative)
{
    const float magnitude = scale(whole, find_exponent(lane));
    return negative ? -magnitude : magnitude;
}

// What the lane adds: a multiple of the last bit of x * P.
float find_addend(int lane)
{
    const float a = scale(1 + static_cast<std::uint32_t>(lane) * 7 % 15, find_exponent(lane));
    return lane % 2 != 0 ? -a : a;
}

}  // namespace

float find_full_start(int chain, int lane, int lanes, chain_shape shape)
{
    const lane_integers n = find_integers(chain, lane, lanes, shape);
    return signed_scale(n.x, lane, n.negative);
}

int find_full_factor_offset(full_factor factor, int chain, int chains, int lanes)
{
    switch (factor) {
    case factor_u:
        return 0;
    case factor_addend:
        return lanes;
    case factor_multiplicand:
        return (2 + chain) * lanes;
    case factor_partner:
        break;
    }
    return (2 + chains + chain) * lanes;
}

void fill_full_factors(float* factors, int chains, int lanes, chain_shape shape)
{
    for (int lane = 0; lane < lanes; ++lane) {
        factors[find_full_factor_offset(factor_u, 0, chains, lanes) + lane] = scale(find_u(lane, lanes), 0);
        factors[find_full_factor_offset(factor_addend, 0, chains, lanes) + lane] = find_addend(lane);
        for (int chain = 0; chain < chains; ++chain) {
            const lane_integers n = find_integers(chain, lane, lanes, shape);
            const bool fused = shape == shape_fused || shape == shape_fused_with_addend;
            factors[find_full_factor_offset(factor_multiplicand, chain, chains, lanes) + lane] =
                scale(fused ? n.p - 1 : n.p, 0);
            factors[find_full_factor_offset(factor_partner, chain, chains, lanes) + lane] =
                signed_scale(n.x * n.v, lane, n.negative);
        }
    }
}

float find_full_midpass(int chain, int lane, int lanes, chain_shape shape, int step)
{
    const lane_integers n = find_integers(chain, lane, lanes, shape);
    const float product = signed_scale(n.x * n.p, lane, n.negative);
    if (shape == shape_fused_with_addend && step == 2)
        return product + find_addend(lane);
    if (shape == shape_fused_with_addend && step == 3)
        return signed_scale(n.x, lane, n.negative) + find_addend(lane);
    return product;
}
