#include "system/linux/interrupt_counts_linux.h"

#include "system/platform.h"

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The header: each "CPU" and its number.
void read_columns(interrupt_columns& columns, const char* line, size_t length)
{
    columns.count = 0;
    for (size_t at = 0; at + 3 < length && columns.count < most_interrupt_columns; ++at) {
        if (line[at] != 'C' || line[at + 1] != 'P' || line[at + 2] != 'U' || !is_digit(line[at + 3]))
            continue;
        int number = 0;
        for (at += 3; at < length && is_digit(line[at]); ++at)
            number = number * 10 + (line[at] - '0');
        columns.numbers[columns.count++] = number;
    }
    // A file with no processor named is no file to read: no line counts.
    if (columns.count == 0)
        columns.count = -1;
}

// The kind of a line by its name before the colon, or -1.
int find_kind(const char* line, size_t length, size_t* after)
{
    size_t at = 0;
    while (at < length && line[at] == ' ')
        ++at;
    if (at + 4 > length || line[at + 3] != ':')
        return -1;
    *after = at + 4;
    const char* const names[machine_check_kinds] = {"MCE", "THR", "DFR"};
    for (int kind = 0; kind < machine_check_kinds; ++kind)
        if (line[at] == names[kind][0] && line[at + 1] == names[kind][1] && line[at + 2] == names[kind][2])
            return kind;
    return -1;
}

}  // namespace

void take_interrupt_line(interrupt_columns& columns, const char* line, size_t length, const int* processors, int count,
                         long long* counts)
{
    if (columns.count == 0) {
        read_columns(columns, line, length);
        return;
    }
    size_t at = 0;
    const int kind = columns.count > 0 ? find_kind(line, length, &at) : -1;
    if (kind < 0)
        return;
    // The columns and the processors both go up in the system's order.
    int processor = 0;
    for (int column = 0; column < columns.count; ++column) {
        while (at < length && line[at] == ' ')
            ++at;
        if (at == length || !is_digit(line[at]))
            return;
        long long number = 0;
        for (; at < length && is_digit(line[at]); ++at)
            number = number * 10 + (line[at] - '0');
        while (processor < count && processors[processor] < columns.numbers[column])
            ++processor;
        if (processor < count && processors[processor] == columns.numbers[column])
            counts[machine_check_kinds * processor + kind] = number;
    }
}
