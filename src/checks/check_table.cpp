#include "checks/check_table.h"

#include <cstring>

namespace {

#define CHECK_ROW_POINTER(name, row) &(row),
const check_row* const rows[check_count] = {CHECK_ROWS(CHECK_ROW_POINTER)};
#undef CHECK_ROW_POINTER

}  // namespace

const check_row& find_check_row(int check)
{
    return *rows[check];
}

int find_check_index(const check_row& row)
{
    for (int check = 0; check < check_count; ++check)
        if (rows[check] == &row)
            return check;
    return -1;
}

unsigned find_lane_kinds(unsigned checks)
{
    unsigned kinds = 0;
    for (int check = 0; check < check_count; ++check)
        if ((checks & (1u << check)) != 0 && rows[check]->lanes != kind_count)
            kinds |= 1u << rows[check]->lanes;
    return kinds;
}

bool read_check_list(const char* text, unsigned* checks, unsigned* named_alone)
{
    *checks = 0;
    *named_alone = 0;
    for (const char* item = text;; ++item) {
        const char* end = std::strchr(item, ',');
        const size_t length = end ? static_cast<size_t>(end - item) : std::strlen(item);
        unsigned named = 0;
        if (length == 3 && std::strncmp(item, "all", 3) == 0)
            named = all_checks;
        for (int check = 0; check < check_count; ++check)
            if (std::strlen(rows[check]->name) == length && std::strncmp(item, rows[check]->name, length) == 0)
                named = 1u << check;
        if (named == 0)
            return false;
        *checks |= named;
        if (named != all_checks)
            *named_alone |= named;
        if (end == nullptr)
            return true;
        item = end;
    }
}

int list_record_parts(unsigned checks, run_part* parts)
{
    int count = 0;
    for (int check = 0; check < check_count; ++check) {
        const bool runs = (checks & (1u << check)) != 0;
        int i = 0;
        while (i < count && parts[i].part != rows[check]->part)
            ++i;
        if (i == count)
            parts[count++] = {rows[check]->part, false};
        parts[i].ran = parts[i].ran || runs;
    }
    return count;
}

void append_check_names(line_buffer& line, unsigned checks)
{
    const char* names[check_count];
    for (int check = 0; check < check_count; ++check)
        names[check] = rows[check]->name;
    append_chosen_names(line, names, check_count, checks & all_checks);
}
