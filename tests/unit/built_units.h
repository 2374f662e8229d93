// The units of this build's table, every one, for tests that take each in
// turn (those that run a unit skip it where the machine cannot).
#pragma once

#include <cstddef>
#include <vector>

#include "units/vector_unit.h"

inline std::vector<const vector_unit*> built_units()
{
    const unit_table table = find_unit_table();
    std::vector<const vector_unit*> units;
    units.reserve(static_cast<size_t>(table.count));
    for (int unit = 0; unit < table.count; ++unit)
        units.push_back(&table.units[unit]);
    return units;
}
