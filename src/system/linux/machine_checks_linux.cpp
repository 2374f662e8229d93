// The machine checks the kernel counts per processor, from /proc/interrupts,
// read in pieces with nothing a signal handler may not use.
#include <fcntl.h>
#include <unistd.h>

#include "system/linux/interrupt_counts_linux.h"
#include "system/platform.h"

void read_machine_check_counts(const processor_place* places, int count, long long* counts)
{
    for (int i = 0; i < count * machine_check_kinds; ++i)
        counts[i] = -1;
    // Static, not on a worker's small stack: the reader is the run's watch,
    // or the one stop that ends the process.
    enum { most_processors = 8192 };
    static int numbers[most_processors];
    static interrupt_columns columns;
    static char text[1 << 16];
    if (count > most_processors)
        return;
    for (int i = 0; i < count; ++i)
        numbers[i] = places[i].processor.number;
    const int file = open("/proc/interrupts", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return;
    columns.count = 0;
    size_t held = 0;
    bool skipping = false;  // a line longer than the room, left unread
    for (;;) {
        const ssize_t got = read(file, text + held, sizeof text - held);
        if (got <= 0)
            break;
        held += static_cast<size_t>(got);
        size_t begin = 0;
        for (size_t at = 0; at < held; ++at) {
            if (text[at] != '\n')
                continue;
            if (!skipping)
                take_interrupt_line(columns, text + begin, at - begin, numbers, count, counts);
            skipping = false;
            begin = at + 1;
        }
        if (begin == 0 && held == sizeof text) {
            skipping = true;
            held = 0;
            continue;
        }
        for (size_t at = begin; at < held; ++at)
            text[at - begin] = text[at];
        held -= begin;
    }
    close(file);
}
