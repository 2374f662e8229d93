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

// Whether a worker under --load measures its processor's clock now, its
// measurement being due since `due_ms` (both on read_clock_ms's clock): once
// it has used half of what is due in the period (`used_ns` of `due_ns`),
// not as it wakes, while the processor's clock still climbs out of its
// sleep; or, where it never gets so far (sharing its processor), two
// seconds late.
bool is_clock_due(long long now_ms, long long due_ms, long long due_ns, long long used_ns);
