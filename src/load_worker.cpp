// The worker's entries, the same for every vector unit, around the checked
// stretch that each unit's file writes (worker_stretch.h).
#include "load_worker.h"

#include <cstring>

#include "full_values.h"
#include "platform.h"
#include "wrong_result.h"

// Every stretch works on vectors of up to 64 bytes, aligned to their size.
struct alignas(64) stretch_values {
    float values[most_values];
};
struct alignas(64) stretch_factors {
    float values[most_factors];
};

// Stretch after stretch, and a line whenever a check fails. The stretch
// loads everything from memory each time, so a fault does not outlive it.
[[noreturn]] static void run_checked_loop(const worker_stretch& stretch, const stretch_data& data)
{
    report_pacing pacing = {};
    for (;;) {
        // Where the stretch began, to name both processors if it moved.
        const processor_number before = find_processor();
        if (stretch.run(data) != 0) {
            wrong_result result = {data.found, data.due, stretch.chains, stretch.lanes, before, find_processor(), 0};
            report_wrong_result(result, pacing);
        }
    }
}

// `checks` stretches from `values`, each from where the last one ended,
// until one fails; `values` then holds what the last check saw.
static unsigned run_checks(const worker_stretch& stretch, const float* due, const float* factors, float* values,
                           unsigned long long checks)
{
    const size_t size = sizeof(float) * stretch.chains * stretch.lanes;
    stretch_values start, found;
    std::memcpy(start.values, values, size);
    const stretch_data data = {start.values, due, factors, found.values};
    unsigned wrong = 0;
    for (unsigned long long check = 0; check < checks && wrong == 0; ++check) {
        wrong = stretch.run(data);
        std::memcpy(start.values, found.values, size);
    }
    if (checks > 0)
        std::memcpy(values, found.values, size);
    return wrong;
}

void munch_sse(void*)
{
    stretch_values found;
    const float* start = reinterpret_cast<const float*>(&start_x);
    run_checked_loop(default_stretch, {start, start, nullptr, found.values});
}

unsigned munch_checked(float lanes[4], unsigned long long checks)
{
    return run_checks(default_stretch, reinterpret_cast<const float*>(&start_x), nullptr, lanes, checks);
}

void munch_passes(float lanes[4], unsigned long long passes)
{
    vector4 x;
    std::memcpy(&x, lanes, sizeof x);
    run_default_passes(x, passes);
    std::memcpy(lanes, &x, sizeof x);
}

void fill_full_state(const worker_stretch& stretch, float* start, float* factors)
{
    for (int chain = 0; chain < stretch.chains; ++chain)
        for (int lane = 0; lane < stretch.lanes; ++lane)
            start[chain * stretch.lanes + lane] = find_full_start(chain, lane, stretch.lanes);
    fill_full_factors(factors, stretch.lanes, stretch.fused);
}

void munch_full(void* chosen)
{
    const worker_stretch& stretch = *static_cast<const worker_stretch*>(chosen);
    stretch_values start, found;
    stretch_factors factors;
    fill_full_state(stretch, start.values, factors.values);
    run_checked_loop(stretch, {start.values, start.values, factors.values, found.values});
}

unsigned munch_full_checked(const worker_stretch& stretch, float* values, unsigned long long checks)
{
    stretch_values due;
    stretch_factors factors;
    fill_full_state(stretch, due.values, factors.values);
    return run_checks(stretch, due.values, factors.values, values, checks);
}
