// What /proc/interrupts tells of the processors' machine checks, read line by
// line: its first line names the processors online, a column each ("CPU0
// CPU1 CPU3"), and the lines "MCE:" (machine-check exceptions), "THR:"
// (threshold interrupts: corrected errors over their threshold) and "DFR:"
// (deferred errors) count them per column. Pure, and async-signal-safe.
#pragma once

#include <cstddef>

enum { most_interrupt_columns = 8192 };

// What the lines read so far have told.
struct interrupt_columns {
    int numbers[most_interrupt_columns];  // each column's processor, as the system numbers it
    int count;                            // 0 until the first line is read
};

// Takes one line of the file, without its newline: the first names the
// columns; a machine-check line sets, for each of `count` processors
// (`processors`, in the system's order, as the columns are) that has a
// column, counts[machine_check_kinds * i + kind]. A processor with no
// column (offline), and a kind with no line, keep what they held.
void take_interrupt_line(interrupt_columns& columns, const char* line, size_t length, const int* processors, int count,
                         long long* counts);
