// The clock probe alone, apart from vecload: keeps the processor it runs on
// busy as a worker does, with the default chain's checked stretches, for
// two seconds, measures the clock between them ten times a second, and
// prints the mean of its measurements in kHz, as vecload's record averages
// them. Given BUSY and PERIOD (ms), it keeps the duty cycle of --load
// instead: busy for the first BUSY ms of every PERIOD, asleep for the rest,
// and measures the clock all through each busy part, a measurement every
// millisecond or so. Pin it with taskset to the processor to compare.
// Usage: clock_probe [BUSY PERIOD]   (prints "3190000", or 0 where the build has no probe)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "stretch/default_chain.h"
#include "system/platform.h"
#include "worker/clock_probe.h"
#include "worker/load_worker.h"

int main(int argc, char** argv)
{
    const long long busy_ms = argc == 3 ? std::strtoll(argv[1], nullptr, 10) : 100;
    const long long period_ms = argc == 3 ? std::strtoll(argv[2], nullptr, 10) : 100;
    const long long step_ms = argc == 3 ? 1 : 100;
    if (busy_ms <= 0 || period_ms < busy_ms) {
        std::fprintf(stderr, "usage: clock_probe [BUSY PERIOD]\n");
        return 2;
    }
    const long long begun = read_clock_ms();
    long long sum = 0, count = 0;
    float lanes[4];
    std::memcpy(lanes, &start_x, sizeof lanes);
    for (long long period = begun; period - begun < 2000; period += period_ms) {
        while (read_clock_ms() < period + busy_ms) {
            const long long until = read_clock_ms() + step_ms;
            while (read_clock_ms() < until)
                munch_checked(lanes, 1);
            const long long khz = measure_clock_khz();
            if (khz <= 0) {
                std::printf("0\n");
                return 0;
            }
            sum += khz;
            ++count;
        }
        if (busy_ms < period_ms)
            sleep_until_ns((period + period_ms) * 1000000);
    }
    std::printf("%lld\n", count > 0 ? sum / count : 0);
    return 0;
}
