// The 64-bit ARM vector unit, with what it needs and its full-unit stretch,
// and what the processor says through the kernel's hardware capabilities.
#include <sys/auxv.h>

#include "stretch/worker_stretch.h"
#include "units/arm64/copy_ways_neon.h"
#include "units/arm64/full_stretch_neon.h"
#include "units/vector_unit.h"

namespace {

// AT_HWCAP bits of 64-bit ARM Linux: floating point and Advanced SIMD.
constexpr unsigned long hwcap_fp = 1ul << 0, hwcap_asimd = 1ul << 1;

constexpr feature_bits nothing_more = {};

// The unit with what it needs, its stretch of each kind, which NEON has all
// of, and its ways of copying.
const vector_unit units[] = {
    {.name = "neon",
     .instructions = "NEON (ASIMD)",
     .registers = "NEON",
     .needs = {.hwcap = hwcap_fp | hwcap_asimd},
     .lanes = {.float_lanes = {.stretch = &full_stretch_neon},
               .double_lanes = {.stretch = &full_stretch_neon_double},
               .int32_lanes = {.stretch = &full_stretch_neon_int32},
               .int64_lanes = {.stretch = &full_stretch_neon_int64}},
     .ways = {{&copy_way_neon_aligned, nothing_more},
              {&copy_way_neon_split, nothing_more},
              {&copy_way_neon_streaming, nothing_more},
              {&copy_way_neon_shuffle, nothing_more}}},
};

}  // namespace

unit_table find_unit_table()
{
    return {family_arm64, units, static_cast<int>(sizeof units / sizeof units[0])};
}

vector_facts read_vector_facts()
{
    vector_facts facts = {};
    facts.family = family_arm64;
    facts.bits.hwcap = getauxval(AT_HWCAP);
    return facts;
}
