// What the command line asks for, read by a pure function so that tests can
// give it any. --help, -h and --version are answered before this, and only
// as the first argument.
#pragma once

struct launch_arguments {
    const char* count;  // the worker count's text, or null when none was given
    bool full;          // --full or --full=UNIT stood somewhere
    const char* unit;   // UNIT of --full=UNIT, or null for the widest unit
    bool full_twice;    // --full stood more than once, which is refused
};

// --full and --full=UNIT may stand anywhere; the first other argument is the
// count, and the rest are ignored.
launch_arguments read_arguments(int argc, const char* const* argv);
