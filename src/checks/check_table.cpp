/*
 * Turns a list of checks as text into a mask of rows with the shares asked, and finds for such a
 * mask its lanes, shares, record parts and names. Reading stops at the first bad item and leaves
 * it in the result for the caller to report. The shares read can be handed on to be settled, where
 * 0 lets the row's own stand. The table is constant, so no call depends on another.
 */
#include "checks/check_table.h"

#include <cstring>

namespace {

// The same list makes check_id, so a row's index, its enumerator and its bit in a mask agree.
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
    // Rows are matched by address, so a copy of a row is not found.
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

namespace {

// The share after "=": a percentage above 0 and at most 100 with at most
// two decimals, in hundredths of a percent; 0 for anything else.
int read_share(const char* text, std::size_t length)
{
    int hundredths = 0, digits = 0, decimals = -1;
    std::size_t at = 0;
    for (; at < length && text[at] != '%'; ++at) {
        if (text[at] == '.' && decimals < 0 && digits > 0) {
            decimals = 0;
            continue;
        }
        // Stopping once the value has passed whole_share keeps it below 100010, so a long run of
        // digits cannot overflow.
        if (text[at] < '0' || text[at] > '9' || decimals == 2 || hundredths > whole_share)
            return 0;
        hundredths = hundredths * 10 + (text[at] - '0');
        decimals = decimals >= 0 ? decimals + 1 : decimals;
        ++digits;
    }
    // Refuses "%", "40.%", a missing percent sign and text after it.
    if (digits == 0 || decimals == 0 || at + 1 != length)
        return 0;
    // "12.5%" arrives as 125 with one decimal and is scaled once to 1250; "40%" is scaled twice to
    // 4000.
    for (int scale = decimals < 0 ? 0 : decimals; scale < 2; ++scale)
        hundredths *= 10;
    return hundredths <= whole_share ? hundredths : 0;
}

}  // namespace

int find_row_share(const check_row& row)
{
    if (row.timing == turn_each_round)
        return 0;
    // Rounded half up, as a share's hundredths are written.
    const double scaled = row.share * whole_share;
    const int share = static_cast<int>(scaled);
    return scaled - share >= 0.5 ? share + 1 : share;
}

check_list read_check_list(const char* text)
{
    check_list list = {};
    for (const char* item = text;; ++item) {
        const char* end = std::strchr(item, ',');
        const std::size_t length = end ? static_cast<std::size_t>(end - item) : std::strlen(item);
        std::size_t name_length = 0;
        while (name_length < length && item[name_length] != '=')
            ++name_length;
        const char* equals = name_length < length ? item + name_length : nullptr;
        list.item = item;
        list.item_length = static_cast<int>(length);
        list.check = -1;
        unsigned named = 0;
        if (name_length == 3 && std::strncmp(item, "all", 3) == 0)
            named = all_checks;
        // The length is compared as well, so that the mere beginning of a name does not match.
        for (int check = 0; check < check_count; ++check)
            if (std::strlen(rows[check]->name) == name_length &&
                std::strncmp(item, rows[check]->name, name_length) == 0) {
                named = 1u << check;
                list.check = check;
            }
        if (named == 0) {
            list.problem = list_unknown;
            return list;
        }
        if (equals) {
            const int share = read_share(equals + 1, length - name_length - 1);
            const check_row* row = list.check >= 0 ? rows[list.check] : nullptr;
            // Where the item may take no share, that is the problem told, even if the share is
            // malformed too.
            list.problem = row == nullptr                   ? list_share_of_all
                           : row->timing == turn_each_round ? list_share_of_lanes
                           : row->timing == turn_in_window  ? list_share_in_window
                           : share == 0                     ? list_share_malformed
                                                            : list_fine;
            if (list.problem != list_fine)
                return list;
            // A check listed twice keeps the last share given; a later item without one leaves it.
            list.shares[list.check] = share;
        }
        list.checks |= named;
        if (named != all_checks)
            list.named |= named;
        if (end == nullptr) {
            list.item = nullptr;
            list.item_length = 0;
            list.check = -1;
            return list;
        }
        // This stands on the comma, which the loop's increment steps over; a trailing comma thus
        // leaves an empty item, refused as unknown.
        item = end;
    }
}

void append_share(line_buffer& line, int hundredths)
{
    append_decimal(line, static_cast<unsigned long long>(hundredths / 100));
    const int decimals = hundredths % 100;
    // 1205 gives "12.05 %", 1250 gives "12.5 %" and 4000 gives "40 %".
    if (decimals != 0) {
        append(line, decimals < 10 ? ".0" : ".");
        append_decimal(line, static_cast<unsigned long long>(decimals % 10 == 0 ? decimals / 10 : decimals));
    }
    append(line, " %");
}

int settle_check_shares(unsigned checks, const int* asked, int* shares)
{
    int sum = 0;
    for (int check = 0; check < check_count; ++check) {
        const check_row& row = *rows[check];
        const bool runs = (checks & (1u << check)) != 0;
        // A share asked for a row not timed by share is ignored.
        shares[check] = !runs                                             ? 0
                        : row.timing == turn_by_share && asked[check] > 0 ? asked[check]
                                                                          : find_row_share(row);
        sum += shares[check];
    }
    return sum;
}

int list_record_parts(unsigned checks, run_part* parts)
{
    int count = 0;
    for (int check = 0; check < check_count; ++check) {
        const bool runs = (checks & (1u << check)) != 0;
        int i = 0;
        // Rows may keep the same part: it is entered once, at the first of them, and counts as run
        // if one of them runs.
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
