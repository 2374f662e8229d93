// What a 64-bit ARM processor says about its vector unit, through the
// kernel's hardware capabilities, and the full-unit stretch for it.
#include "vector_unit.h"
#include "worker_stretch.h"

#include <sys/auxv.h>

extern const worker_stretch full_stretch_neon;

vector_facts read_vector_facts()
{
    vector_facts facts = {};
    facts.family = family_arm64;
    facts.hwcap = getauxval(AT_HWCAP);
    return facts;
}

const worker_stretch* find_full_stretch(vector_unit unit)
{
    return unit == unit_neon ? &full_stretch_neon : nullptr;
}
