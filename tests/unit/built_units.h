// The units of this build's table, every one, and their kinds, for tests
// that take each in turn (those that run a unit skip it where the machine
// cannot).
#pragma once

#include <cstddef>
#include <string>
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

// A unit and a kind of arithmetic that this build's table has a stretch for.
struct built_kind {
    const vector_unit* unit;
    value_kind kind;
};

inline std::vector<built_kind> built_kinds()
{
    std::vector<built_kind> kinds;
    for (const vector_unit* unit : built_units())
        for (int kind = 0; kind < kind_count; ++kind)
            if (find_unit_kind(*unit, static_cast<value_kind>(kind)).stretch != nullptr)
                kinds.push_back({unit, static_cast<value_kind>(kind)});
    return kinds;
}

inline std::string name_built_kind(const built_kind& built)
{
    return std::string(built.unit->name) + "_" + kind_table[built.kind].name;
}
