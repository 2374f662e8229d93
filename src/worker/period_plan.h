// A worker's plan within each period of --load: pure functions, so that tests
// can give them any moment.
#pragma once

struct period_plan {
    long long work_ns;   // processor time still to use in this period; 0: sleep
    long long sleep_ns;  // when asleep, the time left until the period ends
};

// A worker's next step in the current period, after a stretch: `into` is the
// time into the period, `due` the processor time it is to use in it, `used`
// what it has used, and `stretch` what its last stretch took. It works
// while more than half a stretch is due, so that its stops miss the share
// by half a stretch either way, then sleeps until the period ends.
period_plan plan_period(long long period_ns, long long into_ns, long long due_ns, long long used_ns,
                        long long stretch_ns);

// What a period whose worker stopped by choice hands on to the next: the
// part of a stretch by which its work missed what was due, so that on
// average the share is kept exactly, however coarse the stretches.
long long carry_to_next_period(long long due_ns, long long used_ns, long long stretch_ns);

// The share of each worker's working time that the check takes: the first
// tenth of what it works in every period.
constexpr double coherence_share = 0.1;

// The check between processors (worker/coherence_turn.h): a worker's turn
// at it after a stretch that ended `into_ns` into the common schedule,
// when its last stretch before ended `last_into_ns` in, and it last took
// a turn in period `taken` (-1: none yet). Each period's window is the
// first coherence_share of the `share` (at most 1) of `period_ns` that each
// worker works, at least a nanosecond, from the period's start, where they
// all work: a worker within it takes its turn until the window ends, with
// the others. One whose stretch spanned the whole window (a slow unit, an
// emulator, a worker preempted) takes a turn of the window's length at
// once, alone, so that the check still gets its share.
struct coherence_turn {
    long long end_ns;  // into the schedule; -1: no turn now
    long long period;  // the period whose turn it is
};
coherence_turn plan_coherence_turn(long long period_ns, double share, long long into_ns, long long last_into_ns,
                                   long long taken);
