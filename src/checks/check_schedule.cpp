/*
 * Keeps the one schedule and decides, from the times it is given, whether a worker has a turn in
 * the current period; it reads no clock, so callers pass times counted from the epoch.
 */
#include "checks/check_schedule.h"

namespace {

// Set before any worker starts and only read after.
check_schedule schedule = {};

}  // namespace

void set_check_schedule(const check_schedule& chosen)
{
    schedule = chosen;
}

const check_schedule& find_check_schedule()
{
    return schedule;
}

window_turn plan_window_turn(long long period_ns, double share, double window, long long into_ns,
                             long long last_into_ns, long long taken)
{
    if (period_ns <= 0 || into_ns < 0)
        return {-1, taken};
    const double working = share < 1 ? share : 1;
    // A period of 100 ms with share 0.5 and window 0.1 gives 5 ms.
    auto length = static_cast<long long>(static_cast<double>(period_ns) * working * window);
    length = length > 0 ? length : 1;
    const long long period = into_ns / period_ns, start = period * period_ns;
    if (period == taken)
        return {-1, taken};
    if (into_ns < start + length)
        return {start + length, period};
    if (last_into_ns < start)
        return {into_ns + length, period};
    return {-1, taken};
}
