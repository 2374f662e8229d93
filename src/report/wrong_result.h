// What a worker says when its check finds its vectors wrong: which processor
// computed them and which chains and lanes, at most one line a second per
// worker. The wording and the pacing are pure functions, so that tests can
// give them any case; the run puts them to work.
#pragma once

#include <cstddef>

#include "common/lane_bits.h"
#include "common/number_text.h"
#include "report/processor_reading.h"
#include "stretch/worker_stretch.h"
#include "system/platform.h"

struct wrong_result {
    const void* found;  // what the check saw: `chains` vectors of `lanes` lanes of `kind`, one after the other
    const void* due;    // and what it wanted
    value_kind kind;
    bool names_kind;  // the line names the kind: a run of other kinds than float alone
    int chains;       // the line names chains only where there are several
    int lanes;
    processor_number before;  // where the thread ran as the checked stretch began
    processor_number after;   // and as its check failed
    unsigned failed_checks;   // since the worker's last line, this one included; 0 for its first line
    long long clock_khz;      // the clock of the processor it failed on, as last measured there; 0: unknown
    bool has_temperature;     // and the temperature of its package (or the machine's) then
    long long millicelsius;
};

// The first wrong lane of `result` at or after `from`, counted over the
// chains one after the other (chain x lanes + lane), or -1 where there is
// none: a lane is wrong where its bits differ from those due.
int find_wrong_lane(const wrong_result& result, int from);

// Lane `at` of what the check saw and of what it wanted, as bits.
lane_bits find_found_bits(const wrong_result& result, int at);
lane_bits find_due_bits(const wrong_result& result, int at);

// A lane's value of `kind` as a number that JSON takes, into `text`: a float
// or a double with the digits that tell it apart (write_number), an integer in
// decimal, unsigned. Returns false where it is no number (NaN, infinite).
bool write_lane_number(char (&text)[float_text_size], value_kind kind, lane_bits bits);

// A lane's value as the line shows it: a floating-point one as its number
// and its bits, "5952211.5 (0x4ab5a5a7)", an integer as its bits alone in
// hexadecimal of its width, "0x0123abcd".
void append_lane_value(line_buffer& line, value_kind kind, lane_bits bits);

// How many lanes a line lists; it counts the others.
enum { listed_wrong_lanes = 4 };

// The line, newline included, into `line` (cut short to fit `size`, which
// must be at least 1), naming the processors as `set` places them, and
// ending with the processor's clock and the temperature where they are
// known ("; at 3.19 GHz, 71 °C"). Returns its length.
size_t format_wrong_result(char* line, size_t size, const wrong_result& result, const processor_places& set);

struct report_pacing {
    bool written;            // whether the worker has written a line yet
    long long last_line_ms;  // when it wrote its last one
    unsigned held;           // checks failed since then
};

// Counts a failed check at `now_ms`, on a clock that never goes back.
// Returns true when the worker is to write a line now (its first, or one at
// least a second after its last), with `*failed_checks` set for the line.
bool pace_wrong_result(report_pacing& pacing, long long now_ms, unsigned* failed_checks);
