// The clock probe alone, apart from vecload: keeps the processor it runs on
// busy as a worker does, with the default chain's checked stretches, for
// two seconds, measures the clock between them ten times a second, and
// prints the mean of its measurements in kHz, as vecload's record averages
// them. Pin it with taskset to the processor to compare.
// Usage: clock_probe   (prints "3190000", or 0 where the build has no probe)
#include <cstdio>
#include <cstring>

#include "stretch/default_chain.h"
#include "system/platform.h"
#include "worker/clock_probe.h"
#include "worker/load_worker.h"

int main()
{
    const long long begun = read_clock_ms();
    long long sum = 0, count = 0;
    float lanes[4];
    std::memcpy(lanes, &start_x, sizeof lanes);
    while (read_clock_ms() - begun < 2000) {
        const long long until = read_clock_ms() + 100;
        while (read_clock_ms() < until)
            munch_checked(lanes, 1);
        const long long khz = measure_clock_khz();
        if (khz <= 0)
            break;
        sum += khz;
        ++count;
    }
    std::printf("%lld\n", count > 0 ? sum / count : 0);
    return 0;
}
