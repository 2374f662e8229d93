/*
 * Weighs processor time due against time used, to choose work or sleep and carry the miss onward.
 */
#include "worker/period_plan.h"

period_plan plan_period(long long period_ns, long long into_ns, long long due_ns, long long used_ns,
                        long long stretch_ns)
{
    const long long left = period_ns - into_ns;
    if (left <= 0)
        return {0, 0};
    // With a stretch of 10, 6 still due means work, 5 means sleep.
    if (2 * (due_ns - used_ns) > stretch_ns)
        return {due_ns - used_ns, 0};
    return {0, left};
}

long long carry_to_next_period(long long due_ns, long long used_ns, long long stretch_ns)
{
    const long long missed = due_ns - used_ns;
    // Missing 14 with a stretch of 10 hands on only 10.
    if (missed > stretch_ns)
        return stretch_ns;
    if (missed < -stretch_ns)
        return -stretch_ns;
    return missed;
}

bool is_clock_due(long long now_ms, long long due_ms, long long due_ns, long long used_ns)
{
    if (now_ms < due_ms)
        return false;
    // A due of zero or less passes at once.
    return 2 * used_ns >= due_ns || now_ms >= due_ms + 2000;
}
