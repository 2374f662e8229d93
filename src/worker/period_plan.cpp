#include "worker/period_plan.h"

period_plan plan_period(long long period_ns, long long into_ns, long long due_ns, long long used_ns,
                        long long stretch_ns)
{
    const long long left = period_ns - into_ns;
    if (left <= 0)
        return {0, 0};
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

long long find_coherence_window_end(long long period_ns, double share, long long into_ns)
{
    if (period_ns <= 0 || into_ns < 0)
        return -1;
    const double working = share < 1 ? share : 1;
    auto length = static_cast<long long>(static_cast<double>(period_ns) * working * coherence_share);
    length = length > 0 ? length : 1;
    const long long start = into_ns / period_ns * period_ns;
    return into_ns < start + length ? start + length : -1;
}
