/*
 * Keeps running temperature and power figures for each package, fed by periodic sensor readings.
 * One writer, watch_machine, updates a fixed array of atomics, and read_machine_watch and
 * find_temperature_of load from it without a lock. A package gets its slot at its first reading
 * and keeps it for the run, so a slot's index never changes meaning. The sensors have to be found
 * through begin_machine_watch before the first reading.
 */
#include "run/machine_watch.h"

#include <atomic>

#include "placement/processor_set.h"
#include "report/processor_names.h"

namespace {

enum { most_packages = most_watched_packages };

struct package_watch {
    std::atomic<long long> hottest_mc;
    std::atomic<long long> last_mc;
    std::atomic<long long> most_mw;
    std::atomic<long long> last_mw;
    std::atomic<long long> energy_uj;  // over the run
    std::atomic<long long> energy_ms;  // the time it took
    long long counter_uj;              // the counter at the last reading (the watcher's own)
    long long counter_ms;
    std::atomic<int> package;
    std::atomic<bool> has_temperature;
    std::atomic<bool> has_power;
    // Whether counter_uj and counter_ms hold a reading yet; power needs two, so the first only
    // sets this baseline.
    bool counted;
};

package_watch watched[most_packages];
std::atomic<int> watched_count{0};
long long next_reading_ms = 0;

// Only the writer may pass `add`: appending is a plain load and store of the count, so two threads
// adding at once could take the same slot. Returns null for an unknown package that is not to be
// added, or once all slots are taken.
package_watch* find_watch(int package, bool add)
{
    const int count = watched_count.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (watched[i].package.load(std::memory_order_relaxed) == package)
            return &watched[i];
    if (!add || count == most_packages)
        return nullptr;
    // The slot gets its number before the count is released, so a reader that sees the new count
    // also sees the number.
    watched[count].package.store(package, std::memory_order_relaxed);
    watched_count.store(count + 1, std::memory_order_release);
    return &watched[count];
}

}  // namespace

// With a range of 1000, going from 900 to 50 counts 50 + 1000 - 900 = 150. A drop that the range
// cannot explain counts as 0.
long long count_energy_uj(long long before, long long now, long long range)
{
    if (now >= before)
        return now - before;
    return range > before ? now + range - before : 0;
}

void begin_machine_watch()
{
    const processor_places set = find_processor_places();
    find_machine_sensors(set.places, set.count);
}

void watch_machine(long long now_ms)
{
    if (now_ms < next_reading_ms)
        return;
    next_reading_ms = now_ms + 1000;
    package_sensors packages[most_packages];
    const int count = read_machine_sensors(packages, most_packages);
    for (int i = 0; i < count; ++i) {
        const package_sensors& seen = packages[i];
        package_watch* watch = find_watch(seen.package, true);
        if (!watch)
            continue;
        if (seen.has_temperature) {
            const long long hottest = watch->hottest_mc.load(std::memory_order_relaxed);
            // The flag decides the first reading, not the stored 0, so a temperature below zero is
            // kept too.
            if (!watch->has_temperature.load(std::memory_order_relaxed) || seen.millicelsius > hottest)
                watch->hottest_mc.store(seen.millicelsius, std::memory_order_relaxed);
            watch->last_mc.store(seen.millicelsius, std::memory_order_relaxed);
            watch->has_temperature.store(true, std::memory_order_release);
        }
        // Without an energy reading the baseline stays, so the next difference covers the whole
        // gap, with its full time.
        if (!seen.has_energy)
            continue;
        // The time must have advanced, as it is the divisor below.
        if (watch->counted && now_ms > watch->counter_ms) {
            const long long joules_uj = count_energy_uj(watch->counter_uj, seen.energy_uj, seen.energy_range_uj);
            const long long took_ms = now_ms - watch->counter_ms;
            // Microjoules per millisecond are milliwatts.
            const long long power = joules_uj / took_ms;
            watch->last_mw.store(power, std::memory_order_relaxed);
            if (power > watch->most_mw.load(std::memory_order_relaxed))
                watch->most_mw.store(power, std::memory_order_relaxed);
            watch->energy_uj.fetch_add(joules_uj, std::memory_order_relaxed);
            watch->energy_ms.fetch_add(took_ms, std::memory_order_relaxed);
            watch->has_power.store(true, std::memory_order_release);
        }
        watch->counter_uj = seen.energy_uj;
        watch->counter_ms = now_ms;
        watch->counted = true;
    }
}

// Each field is loaded on its own, so an entry read during an update may mix two readings. The
// mean is total energy over total time: 100 W for 1 s, then 200 W for 3 s, gives 175 W.
machine_reading read_machine_watch(package_reading* readings)
{
    const int count = watched_count.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) {
        const package_watch& watch = watched[i];
        const long long took = watch.energy_ms.load(std::memory_order_relaxed);
        readings[i] = {.package = watch.package.load(std::memory_order_relaxed),
                       .has_temperature = watch.has_temperature.load(std::memory_order_acquire),
                       .hottest_mc = watch.hottest_mc.load(std::memory_order_relaxed),
                       .last_mc = watch.last_mc.load(std::memory_order_relaxed),
                       .has_power = watch.has_power.load(std::memory_order_acquire),
                       .mean_mw = took > 0 ? watch.energy_uj.load(std::memory_order_relaxed) / took : 0,
                       .most_mw = watch.most_mw.load(std::memory_order_relaxed),
                       .last_mw = watch.last_mw.load(std::memory_order_relaxed)};
    }
    return {readings, count};
}

bool find_temperature_of(processor_number processor, long long* millicelsius)
{
    const processor_places set = find_processor_places();
    const int position = find_in_processor_places(set, processor);
    const int package = position >= 0 ? set.places[position].package : -1;
    // Its package's sensors, or else the machine's.
    const package_watch* watch = find_watch(package, false);
    // Machine-wide sensors are kept under package -1, which is also what a processor outside the
    // set looks up at first.
    if (!watch || !watch->has_temperature.load(std::memory_order_acquire))
        watch = find_watch(-1, false);
    if (!watch || !watch->has_temperature.load(std::memory_order_acquire))
        return false;
    *millicelsius = watch->last_mc.load(std::memory_order_relaxed);
    return true;
}
