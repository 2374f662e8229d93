/*
 * Builds the help text from a fixed opening, a table made from the check rows, and a fixed
 * closing. append_usage goes over the rows twice, first to measure the longest name and then to
 * write the lines, collecting the checks marked as pinned in a bit mask on the way. That mask
 * decides whether a sentence about binding follows the table. All text goes into the caller's
 * line_buffer in reading order.
 */
#include "main/usage_text.h"

#include <algorithm>
#include <cstring>

#include "checks/check_table.h"

namespace {

// Ends in a colon because the table of checks comes straight after it.
const char before_checks[] =
    "Usage: vecload [--full[=UNIT]] [--kinds LIST] [--for DURATION]\n"
    "               [--load SHARE [--period DURATION]] [--pin] [--record FILE]\n"
    "               [--metrics FILE] [--seed NUMBER] [--retests COUNT] [COUNT]\n"
    "       vecload --each DURATION [--full[=UNIT]] [--kinds LIST] [--load SHARE]\n"
    "               [--record FILE]\n"
    "       vecload --help | --version\n"
    "Keeps COUNT workers busy with packed vector arithmetic until it is stopped.\n"
    "COUNT defaults to one worker per processor that vecload may use; it is at\n"
    "least 1 and at most 16 per processor. Stop it with Ctrl-C.\n"
    "--full fills the widest vector unit this machine has with independent\n"
    "chains; --full=UNIT fills that one: sse, avx, fma or avx512 on x86, neon\n"
    "on 64-bit ARM. Without it each worker runs one chain, a steady load.\n"
    "--kinds LIST (comma-separated, or all) chooses the checks that every\n"
    "worker takes in turn; it implies --full. The default is float, and the\n"
    "checks beside the lanes run beside float where no kind is named:\n";

const char after_checks[] =
    "A check that takes a share of each worker's time takes the one after its\n"
    "name instead (--kinds crypto=40%,scalar=20%); the lanes take the rest.\n"
    "--for DURATION (seconds, or with s, m or h: 90m) ends it after that time,\n"
    "with status 0 if every check held and 3 if any failed. On a terminal a\n"
    "status line shows its pace.\n"
    "--load SHARE keeps that much load: a share of what vecload may use (50%),\n"
    "CPUs (1.5) or millicores (500m), spread over the workers, each working\n"
    "for its part of every period of --period (100ms) and sleeping the rest.\n"
    "--pin binds each worker to one processor, in turn; --each DURATION tests\n"
    "one processor at a time with one worker, each for DURATION, then ends.\n"
    "--record FILE writes a JSON record of the run when it ends (- for\n"
    "standard output), with each processor's verdict; --metrics FILE writes\n"
    "its figures for Prometheus' node exporter every 5 s and at the end.\n"
    "--seed NUMBER starts the checks from the values of a record's seed.\n"
    "A failed check is retested on its processor with the same values, 10\n"
    "times or --retests COUNT (0 to 1000).\n"
    "The manual page vecload(1) tells more.\n";

}  // namespace

void append_usage(line_buffer& line)
{
    append(line, before_checks);
    // Each check's name, and what it checks in a column after the longest.
    std::size_t widest = 0;
    // The longest name must be known before the first row is written, hence a pass of its own.
    for (int check = 0; check < check_count; ++check)
        widest = std::max(widest, std::strlen(find_check_row(check).name));
    // One bit per check, at its number, so check_count must not exceed the bits of an unsigned.
    unsigned pinned = 0;
    for (int check = 0; check < check_count; ++check) {
        const check_row& row = find_check_row(check);
        append(line, "  ");
        append(line, row.name);
        // With a longest name of 6, a name of 4 gets 4 spaces, so each help text starts after 10
        // characters, the indent included.
        for (std::size_t gap = std::strlen(row.name); gap < widest + 2; ++gap)
            append(line, " ");
        append(line, row.help);
        append(line, "\n");
        if (row.pinned)
            pinned |= 1u << check;
    }
    // Those whose workers are bound as --pin binds them.
    if (pinned != 0) {
        append_check_names(line, pinned);
        // Clearing the lowest set bit leaves zero only for a single check: 4 & 3 is 0 and gives
        // "binds", 6 & 5 is 4 and gives "bind".
        append(line, (pinned & (pinned - 1)) == 0 ? " binds" : " bind");
        append(line, " the workers as --pin binds them.\n");
    }
    append(line, after_checks);
}
