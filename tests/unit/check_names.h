// The checks' names by row, as the checks' table has them: what the lines,
// the record and the metrics are given to name each check by.
#pragma once

#include <vector>

#include "checks/check_table.h"

// most_checks of them, null past the table's rows.
inline std::vector<const char*> name_table_checks()
{
    std::vector<const char*> names(most_checks, nullptr);
    for (int check = 0; check < check_count; ++check)
        names[static_cast<size_t>(check)] = find_check_row(check).name;
    return names;
}
