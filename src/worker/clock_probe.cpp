/*
 * Times a fixed chain of additions several times over and turns the quickest run into a rate in
 * kHz, with 0 for no answer.
 */
#include "worker/clock_probe.h"

#include "system/platform.h"
#include "units/clock_chain.h"

// Rounds to the nearest kHz: 300000 additions in 100000 ns give 3000000.
long long find_clock_khz(long long additions, long long quickest_ns)
{
    if (additions <= 0 || quickest_ns <= 0)
        return 0;
    // Additions per ns are GHz: a million kHz each.
    return (additions * 1000000 + quickest_ns / 2) / quickest_ns;
}

long long measure_clock_khz()
{
    long long quickest = 0;
    for (int chain = 0; chain < clock_probe_chains; ++chain) {
        const long long begun = read_clock_ns();
        if (!run_clock_chain())
            return 0;
        const long long took = read_clock_ns() - begun;
        if (took > 0 && (quickest == 0 || took < quickest))
            quickest = took;
    }
    // If no run took measurable time, quickest is still 0, and so is the result.
    return find_clock_khz(clock_chain_additions, quickest);
}
