/*
 * Integer arithmetic on nanosecond counts with no state of its own: the first function chooses
 * between work and sleep, the second bounds the debt or credit a period passes on, and the third
 * returns the period number that is to come back as `taken`.
 */
#include "worker/period_plan.h"

period_plan plan_period(long long period_ns, long long into_ns, long long due_ns, long long used_ns,
                        long long stretch_ns)
{
    const long long left = period_ns - into_ns;
    if (left <= 0)
        return {0, 0};
    // With 10 due, 8 used and a stretch of 4, 4 > 4 fails, so the worker sleeps.
    if (2 * (due_ns - used_ns) > stretch_ns)
        return {due_ns - used_ns, 0};
    return {0, left};
}

long long carry_to_next_period(long long due_ns, long long used_ns, long long stretch_ns)
{
    const long long missed = due_ns - used_ns;
    if (missed > stretch_ns)
        return stretch_ns;
    if (missed < -stretch_ns)
        return -stretch_ns;
    return missed;
}

coherence_turn plan_coherence_turn(long long period_ns, double share, long long into_ns, long long last_into_ns,
                                   long long taken)
{
    if (period_ns <= 0 || into_ns < 0)
        return {-1, taken};
    const double working = share < 1 ? share : 1;
    auto length = static_cast<long long>(static_cast<double>(period_ns) * working * coherence_share);
    length = length > 0 ? length : 1;
    const long long period = into_ns / period_ns, start = period * period_ns;
    if (period == taken)
        return {-1, taken};
    if (into_ns < start + length)
        return {start + length, period};
    // With periods of 100 and a window of 10, stretches ending at 95 and then 120 give a turn
    // until 130.
    if (last_into_ns < start)
        return {into_ns + length, period};
    return {-1, taken};
}
