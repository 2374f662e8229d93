#include "worker/full_values.h"

#include <cstdint>
#include <cstring>

// 2^exponent, for the normal range, built from its bits: exact, and with no
// need of the maths library.
static float power_of_two(int exponent)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(exponent + 127) << 23;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

static float scale(float value, int exponent)
{
    return value * power_of_two(exponent);
}

// A well-mixed 32-bit number for each (chain, lane, lanes).
static std::uint32_t mix(int chain, int lane, int lanes)
{
    std::uint32_t h = static_cast<std::uint32_t>(chain) * 0x9e3779b1u ^ static_cast<std::uint32_t>(lane) * 0x85ebca77u ^
                      static_cast<std::uint32_t>(lanes) * 0xc2b2ae3du;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

// The lane's power of two: magnitudes from 2^17 to 2^30, so the fused chain's
// x * 2^8 stays far from overflow and nothing comes near a subnormal.
static int find_exponent(int lane)
{
    return (lane * 5) % 13 - 6;
}

float find_full_start(int chain, int lane, int lanes)
{
    const std::uint32_t h = mix(chain, lane, lanes);
    // 24 significant bits with the top one set, and room for M + 15 below 2^24.
    std::uint32_t mantissa = 0x800000u | (h & 0x7fffffu);
    if (mantissa > 0xfffff0u)
        mantissa -= 16;
    const float magnitude = scale(static_cast<float>(mantissa), find_exponent(lane));
    return (h & 0x80000000u) != 0 ? -magnitude : magnitude;
}

static int find_shift(int lane)
{
    return 1 + lane % 8;
}

// What the lane adds: a multiple of the last bit of what it adds to, x for
// an added chain and x * 2^k for a fused one.
static float find_addend(int lane, bool fused)
{
    const int exponent = find_exponent(lane) + (fused ? find_shift(lane) : 0);
    const float a = scale(static_cast<float>(1 + lane * 7 % 15), exponent);
    return lane % 2 != 0 ? -a : a;
}

static bool is_fused(chain_shape shape)
{
    return shape == shape_fused || shape == shape_fused_with_addend;
}

void fill_full_factors(float* factors, int lanes, chain_shape shape)
{
    for (int lane = 0; lane < lanes; ++lane) {
        if (is_fused(shape)) {
            factors[lane] = power_of_two(find_shift(lane)) - 1.0f;
            factors[lanes + lane] = power_of_two(-find_shift(lane)) - 1.0f;
            factors[2 * lanes + lane] = find_addend(lane, true);
        } else {
            factors[lane] = find_addend(lane, false);
            factors[lanes + lane] = -1.0f;
        }
    }
}

float find_full_midpass(int chain, int lane, int lanes, chain_shape shape, int step)
{
    const float x = find_full_start(chain, lane, lanes);
    if (is_fused(shape)) {
        const float y = scale(x, find_shift(lane));
        return shape == shape_fused_with_addend && step == 2 ? y + find_addend(lane, true) : y;
    }
    const float a = find_addend(lane, false);
    return step == 1 ? x + a : step == 2 ? -(x + a) : -x;
}
