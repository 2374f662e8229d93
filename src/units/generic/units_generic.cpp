// The portable vector unit: the compiler's own vector type, which every
// processor runs.
#include "units/vector_unit.h"
#include "worker/worker_stretch.h"

extern const worker_stretch full_stretch_generic;

namespace {

const vector_unit units[] = {
    {"generic", "nothing", "no", {0, 0, 0, 0, 0}, &full_stretch_generic},
};

}  // namespace

unit_table find_unit_table()
{
    return {family_other, units, static_cast<int>(sizeof units / sizeof units[0])};
}

vector_facts read_vector_facts()
{
    vector_facts facts = {};
    facts.family = family_other;
    return facts;
}
