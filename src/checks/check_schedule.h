// The schedule common to every worker, by which the checks that take their
// turns in a window (turn_in_window) meet: periods of --load's length (or
// 100 ms) from one epoch, each opening with a window where every worker
// works, so that what the workers share moves between processors while they
// all take turns.
#pragma once

struct check_schedule {
    long long period_ns;  // 0: none set
    double share;         // of each period that every worker works (--load's, or 1)
    long long epoch_ns;   // where the periods start, on read_clock_ns's clock
};

// Sets the schedule, once, before any worker starts; and reads it.
void set_check_schedule(const check_schedule& schedule);
const check_schedule& find_check_schedule();

// A worker's turn in the window of a check that takes `window` of every
// period's working time, after a turn that ended `into_ns` into the
// schedule, when its turn before ended `last_into_ns` in, and it last took
// one in period `taken` (-1: none yet). Each period's window is the first
// `window` of the `share` (at most 1) of `period_ns` that each worker works,
// at least a nanosecond, from the period's start, where they all work: a
// worker within it takes its turn until the window ends, with the others.
// One whose turns spanned the whole window (a slow unit, an emulator, a
// worker preempted) takes a turn of the window's length at once, alone, so
// that the check still gets its share.
struct window_turn {
    long long end_ns;  // into the schedule; -1: no turn now
    long long period;  // the period whose turn it is
};
window_turn plan_window_turn(long long period_ns, double share, double window, long long into_ns,
                             long long last_into_ns, long long taken);
