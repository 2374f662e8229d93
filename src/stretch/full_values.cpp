#include "stretch/full_values.h"

#include <cstring>

namespace {

using u64 = std::uint64_t;

// 2^exponent, for the normal range, built from its bits: exact, and with no
// need of the maths library.
double power_of_two(int exponent)
{
    const u64 bits = static_cast<u64>(exponent + 1023) << 52;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// An integer below 2^53, times 2^exponent: exact.
double scale(u64 whole, int exponent)
{
    return static_cast<double>(whole) * power_of_two(exponent);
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

u64 mix_wide(int chain, int lane, int lanes, std::uint32_t use)
{
    return static_cast<u64>(mix(chain, lane, lanes, use)) << 32 | mix(chain, lane, lanes, use + 100);
}

int count_bits_wide(u64 value)
{
    int width = 0;
    for (; value != 0; value >>= 1)
        ++width;
    return width;
}

// The lane's power of two: magnitudes from 2^-6 to 2^59, far from overflow
// and from the subnormals.
int find_exponent(int lane)
{
    return (lane * 5) % 13 - 6;
}

// The lane's u: 1 in every other lane, which takes the special products
// below; else odd, of 2 to 4 bits, so that P = U * V + 1 can still be of
// almost any width.
u64 find_u(int lane, int lanes)
{
    if (lane % 2 == 0)
        return 1;
    const int width = 2 + lane / 2 % 3;
    const std::uint32_t top = 1u << (width - 1);
    return top | (mix(-1, lane, lanes, 1) & (top - 1)) | 1u;
}

// The integers of one lane of one chain: its X and V, and P = U * V + 1.
struct lane_integers {
    u64 x, v, p;
    bool negative;
};

// The products that random ones seldom meet, in the lanes where u is 1,
// the first chains first. Of operands a and b bits wide, in a significand
// of w bits: w - 2 with a + b = w + 1, 2^(a-1) + 3 times 2^(b-1) + 3, whose
// low bits meet on the diagonal (bits i and w - 1 - i of the two
// significands) and beside it; then w - 3 with a + b = w and both top bits
// set, 3 * 2^(a-2) + 1 times 3 * 2^(b-2) + 1, a from both ends in turn.
// Below 3 bits an operand is 3 or 1. Product k gives X and the multiplicand
// m (P, or P - 1 in a fused chain).
int count_special_products(int w)
{
    return (w - 2) + (w - 3);
}

void find_special_product(int k, int w, u64& x, u64& m)
{
    const bool diagonal = k < w - 2;
    const int corner = k - (w - 2);
    const int width_x = diagonal ? w - 1 - k : corner % 2 == 0 ? 2 + corner / 2 : w - 2 - corner / 2;
    const int width_m = (diagonal ? w + 1 : w) - width_x;
    const auto spread = [diagonal](int width) -> u64 {
        if (width < 3)
            return width == 2 ? 3u : 1u;
        return diagonal ? (u64{1} << (width - 1)) + 3 : (u64{3} << (width - 2)) + 1;
    };
    x = spread(width_x);
    m = spread(width_m);
}

lane_integers find_integers(int chain, int lane, int lanes, chain_shape shape, value_kind kind)
{
    const int w = find_kind_traits(kind).significand_bits;
    // More random bits than one mix gives, where the significand takes them.
    const bool wide = w > 32;
    // What the products may reach: X * P and X * P +- t stay below 2^w.
    const u64 most_product = (u64{1} << w) - 17;
    const bool fused = shape == shape_fused || shape == shape_fused_with_addend;
    const u64 u = find_u(lane, lanes);
    const std::uint32_t h = mix(chain, lane, lanes, 6);
    const u64 g = wide ? mix_wide(chain, lane, lanes, 7) : mix(chain, lane, lanes, 7);
    const u64 random_x = wide ? mix_wide(chain, lane, lanes, 8) : h & 0x3fffffffu;
    const bool negative = (h & 0x80000000u) != 0;
    const int special = chain * ((lanes + 1) / 2) + lane / 2;
    if (u == 1 && special < count_special_products(w)) {
        u64 x, m;
        find_special_product(special, w, x, m);
        const u64 p = fused ? m + 1 : m;
        // A fused chain's x * (m + 1) must fit too: the widest x do not.
        if (x <= most_product / p)
            return {x, p - 1, p, negative};
    }
    // P's width steps through every width from just wider than u to w - 1
    // bits as the chains go, and V fills it: odd or even, so is P.
    const int width_u = count_bits_wide(u);
    const int widths = w - 1 - width_u;
    const int width_p = width_u + 1 + (chain * 7 + lane * 3 + static_cast<int>(g & 3)) % widths;
    const u64 least_v = ((u64{1} << (width_p - 1)) - 1 + u - 1) / u, most_v = ((u64{1} << width_p) - 2) / u;
    const u64 v = least_v + (g >> 8) % (most_v - least_v + 1);
    const u64 p = u * v + 1;
    // X as wide as the product allows: the most it can be, or its bits the
    // lane's own; odd where it can be.
    const u64 most_x = most_product / p;
    const u64 top = u64{1} << (count_bits_wide(most_x | 1u) - 1);
    u64 x = (h & 0x40000000u) != 0 ? most_x : top + random_x % (most_x - top + 1);
    if ((x | 1u) <= most_x)
        x |= 1u;
    return {x, v, p, negative};
}

double signed_scale(u64 whole, int lane, bool negative)
{
    const double magnitude = scale(whole, find_exponent(lane));
    return negative ? -magnitude : magnitude;
}

// What a floating-point lane adds: a multiple of the last bit of x * P.
double find_addend(int lane)
{
    const double a = scale(1 + static_cast<u64>(lane) * 7 % 15, find_exponent(lane));
    return lane % 2 != 0 ? -a : a;
}

// An integer chain's x, the lane's b, and c, odd: every bit of the lane
// their own.
u64 find_integer_start(int chain, int lane, int lanes, value_kind kind)
{
    return mix_wide(chain, lane, lanes, 11) & find_lane_mask(kind);
}
u64 find_integer_addend(int lane, int lanes, value_kind kind)
{
    return mix_wide(-2, lane, lanes, 12) & find_lane_mask(kind);
}
u64 find_odd_factor(int chain, int lane, int lanes, value_kind kind)
{
    return (mix_wide(chain, lane, lanes, 13) | 1u) & find_lane_mask(kind);
}

// c's inverse modulo the lane's width: each of Newton's steps doubles the
// bits that are right, from the 3 that c itself gets right.
u64 invert_odd(u64 c, value_kind kind)
{
    u64 inverse = c;
    for (int step = 0; step < 5; ++step)
        inverse *= 2 - c * inverse;
    return inverse & find_lane_mask(kind);
}

// A shifted chain's k: from 32 to 63, the chains in turn.
u64 find_shift(int chain)
{
    return 32 + static_cast<u64>(chain * 5 + 3) % 32;
}

}  // namespace

lane_bits find_full_start(int chain, int lane, int lanes, chain_shape shape, value_kind kind)
{
    if (find_kind_traits(kind).integer)
        return find_integer_start(chain, lane, lanes, kind);
    const lane_integers n = find_integers(chain, lane, lanes, shape, kind);
    return make_lane_bits(kind, signed_scale(n.x, lane, n.negative));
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

void fill_full_factors(void* factors, int chains, int lanes, chain_shape shape, value_kind kind)
{
    const bool fused = shape == shape_fused || shape == shape_fused_with_addend;
    for (int lane = 0; lane < lanes; ++lane) {
        const auto put = [&](full_factor factor, int chain, lane_bits bits) {
            store_lane(factors, find_full_factor_offset(factor, chain, chains, lanes) + lane, find_lane_bytes(kind),
                       bits);
        };
        if (find_kind_traits(kind).integer) {
            put(factor_u, 0, 0);
            put(factor_addend, 0, find_integer_addend(lane, lanes, kind));
            for (int chain = 0; chain < chains; ++chain) {
                const u64 c = find_odd_factor(chain, lane, lanes, kind);
                put(factor_multiplicand, chain, shape == shape_shifted ? 0 : c);
                put(factor_partner, chain, shape == shape_shifted ? find_shift(chain) : invert_odd(c, kind));
            }
            continue;
        }
        put(factor_u, 0, make_lane_bits(kind, scale(find_u(lane, lanes), 0)));
        put(factor_addend, 0, make_lane_bits(kind, find_addend(lane)));
        for (int chain = 0; chain < chains; ++chain) {
            const lane_integers n = find_integers(chain, lane, lanes, shape, kind);
            put(factor_multiplicand, chain, make_lane_bits(kind, scale(fused ? n.p - 1 : n.p, 0)));
            put(factor_partner, chain, make_lane_bits(kind, signed_scale(n.x * n.v, lane, n.negative)));
        }
    }
}

lane_bits find_full_midpass(int chain, int lane, int lanes, chain_shape shape, value_kind kind, int step)
{
    if (find_kind_traits(kind).integer) {
        const u64 mask = find_lane_mask(kind);
        const u64 added =
            (find_integer_start(chain, lane, lanes, kind) + find_integer_addend(lane, lanes, kind)) & mask;
        if (step != 2)
            return added;
        if (shape == shape_shifted)
            return added + (added << find_shift(chain));
        return added * find_odd_factor(chain, lane, lanes, kind) & mask;
    }
    const lane_integers n = find_integers(chain, lane, lanes, shape, kind);
    const double product = signed_scale(n.x * n.p, lane, n.negative);
    if (shape == shape_fused_with_addend && step == 2)
        return make_lane_bits(kind, product + find_addend(lane));
    if (shape == shape_fused_with_addend && step == 3)
        return make_lane_bits(kind, signed_scale(n.x, lane, n.negative) + find_addend(lane));
    return make_lane_bits(kind, product);
}
