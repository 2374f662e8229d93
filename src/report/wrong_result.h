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

// A lane whose bits differ from those due.
struct wrong_lane {
    int chain;
    int lane;
    lane_bits found;
    lane_bits due;
};

// The wrong lanes of a failed check, found once: the line lists the first
// few, the record keeps them all.
enum { noted_wrong_lanes = 16 };
struct wrong_lanes {
    wrong_lane lanes[noted_wrong_lanes];  // the first, chain after chain
    int noted;                            // how many of them `lanes` holds
    int count;                            // how many there are in all
};
wrong_lanes find_wrong_lanes(const wrong_result& result);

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

// The line, newline included, of `result` and its `wrong` lanes into `line` (cut short to fit `size`, which
// must be at least 1), naming the processors as `set` places them, and
// ending with the processor's clock and the temperature where they are
// known ("; at 3.19 GHz, 71 °C"). Returns its length.
size_t format_wrong_result(char* line, size_t size, const wrong_result& result, const wrong_lanes& wrong,
                           const processor_places& set);

// The end that every wrong-result line shares: "; 3 checks failed since the
// last line" where `failed_checks` is above 0, and "; at 3.19 GHz, 71 °C"
// with the clock (0: unknown) and the temperature where they are known.
void append_wrong_line_end(line_buffer& line, unsigned failed_checks, long long clock_khz, bool has_temperature,
                           long long millicelsius);

struct report_pacing {
    bool written;            // whether the worker has written a line yet
    long long last_line_ms;  // when it wrote its last one
    unsigned held;           // checks failed since then
};

// Counts a failed check at `now_ms`, on a clock that never goes back.
// Returns true when the worker is to write a line now (its first, or one at
// least a second after its last), with `*failed_checks` set for the line.
bool pace_wrong_result(report_pacing& pacing, long long now_ms, unsigned* failed_checks);
