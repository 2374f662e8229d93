// How many workers to run, settled from the command-line argument and the
// processor count. Pure functions, so that tests can call them directly.
#pragma once

// Decimal conversion as atoi does it (leading white space, one optional sign,
// digits up to the first non-digit, no digits gives 0), except that values
// beyond the range of int saturate at INT_MIN or INT_MAX instead of wrapping.
int convert_count(const char* text);

// The worker count for `argument` (nullptr when none was given) on a system
// with `processors` processors: the processor count by default, at least 1,
// at most 16 per processor.
int settle_worker_count(const char* argument, int processors);
