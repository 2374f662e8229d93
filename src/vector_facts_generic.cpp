// The portable build has one vector unit, the compiler's vector type, which
// every processor runs.
#include "vector_unit.h"
#include "worker_stretch.h"

extern const worker_stretch full_stretch_generic;

vector_facts read_vector_facts()
{
    vector_facts facts = {};
    facts.family = family_other;
    return facts;
}

const worker_stretch* find_full_stretch(vector_unit unit)
{
    return unit == unit_generic ? &full_stretch_generic : nullptr;
}
