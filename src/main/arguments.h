// What the command line asks for, read by a pure function so that tests can
// give it any. --help, -h and --version are answered before anything else,
// wherever they stand as options.
#pragma once

#include "stretch/worker_stretch.h"

struct launch_arguments {
    const char* count;      // the worker count's text, or null when none was given
    const char* unit;       // UNIT of --full=UNIT, or null for the widest unit
    const char* duration;   // DURATION of --for DURATION or --for=DURATION, "" when --for ends the line
    const char* load;       // SHARE of --load SHARE or --load=SHARE, likewise
    const char* period;     // DURATION of --period, likewise
    const char* each;       // DURATION of --each, likewise
    const char* record;     // FILE of --record, likewise
    const char* kinds;      // LIST of --kinds, likewise
    const char* seed;       // NUMBER of --seed, likewise
    const char* retests;    // COUNT of --retests, likewise
    const char* metrics;    // FILE of --metrics, likewise
    const char* pin_value;  // what followed "--pin=", which takes none
    const char* unknown;    // the first argument that looks like an option and is none of vecload's, or null
    const char* twice;      // the first option that may be given once and stood twice, which is refused; or null
    const char* answered;   // the first --help, -h or --version that stood as an option, answered at once; or null
    bool pin;               // --pin stood somewhere
    bool full;              // --full or --full=UNIT stood somewhere
};

// The options (their table is in arguments.cpp: name, what value each
// takes, whether it may be given once): --full, --full=UNIT, --pin, and
// --for, --load, --period, --each, --record, --kinds, --seed, --retests and
// --metrics with their value
// after "=" or as the next argument, may stand anywhere, and so may --help, -h and --version, which are answered
// wherever they stand (not as another option's value); another argument that begins with "--", or with
// "-" and a letter, looks like an option and is none, which is refused, so
// that a mistyped one does not run as a count. "--" ends the options. The
// first other argument is the count, and the rest are ignored.
launch_arguments read_arguments(int argc, const char* const* argv);

// The seconds of a duration: a whole number above 0, alone or followed by s,
// m or h, at most a year. Returns false for anything else.
bool read_duration(const char* text, long long* seconds);

// The seed of --seed: a number of 64 bits, in decimal or after 0x in
// hexadecimal. Returns false for anything else.
bool read_seed(const char* text, unsigned long long* seed);

// The count of --retests: a whole number from 0 to most_retests.
bool read_retests(const char* text, int* retests);

enum { default_retests = 10, most_retests = 1000 };

// The longest --for, in seconds: 365 days.
enum : long long { longest_duration = 365LL * 24 * 3600 };

// The milliseconds of --period's duration: written as --for's, or with ms,
// from 10 ms to an hour. Returns false for anything else.
bool read_period(const char* text, long long* milliseconds);

enum : long long { shortest_period_ms = 10, longest_period_ms = 3600LL * 1000, default_period_ms = 100 };
