// The portable vector unit: the compiler's own vector type, which every
// processor runs.
#include "stretch/worker_stretch.h"
#include "units/generic/copy_ways_generic.h"
#include "units/generic/full_stretch_generic.h"
#include "units/vector_unit.h"

namespace {

// An empty set of feature bits, so neither the unit nor its two copy ways ask anything of the
// processor.
constexpr feature_bits nothing_more = {};

// One row, with a stretch for each of the four lane kinds. It holds addresses of constants that
// last the whole run, so the table can be handed out by pointer.
const vector_unit units[] = {
    {.name = "generic",
     .instructions = "nothing",
     .registers = "no",
     .needs = nothing_more,
     .lanes = {.float_lanes = {.stretch = &full_stretch_generic},
               .double_lanes = {.stretch = &full_stretch_generic_double},
               .int32_lanes = {.stretch = &full_stretch_generic_int32},
               .int64_lanes = {.stretch = &full_stretch_generic_int64}},
     .ways = {{&copy_way_generic_aligned, nothing_more}, {&copy_way_generic_split, nothing_more}}},
};

}  // namespace

unit_table find_unit_table()
{
    return {family_other, units, static_cast<int>(sizeof units / sizeof units[0])};
}

vector_facts read_vector_facts()
{
    // Everything but the family stays value-initialised.
    vector_facts facts = {};
    facts.family = family_other;
    return facts;
}
