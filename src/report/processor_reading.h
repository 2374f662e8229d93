// The processors as the lines and the record see them: where each sits, and
// what their tallies held at one reading, so that every figure made from one
// reading adds up with the others.
#pragma once

#include <cstddef>
#include <cstring>

#include "stretch/worker_stretch.h"
#include "system/platform.h"

// The processors vecload may use, in the system's order; none where the
// system does not tell which they are.
struct processor_places {
    const processor_place* places;
    int count;
};

// The most checks a run has, each counted by its row of the checks' table.
enum { most_checks = 16 };

// Each kind of machine check by its name in the record and the metrics.
constexpr const char* machine_check_keys[machine_check_kinds] = {"exceptions", "threshold", "deferred"};

// A processor's figures, one entry each; each drives its field of the
// processor's count, its key among the record's processor fields (and its
// schema entry and manual line, which tests hold to this table), and its
// family of the metrics where it has one.
// X(field, shape, record key, metric family or nullptr, what it counts):
// a shape of one is one count; by_check is one count for each row of the
// checks' table, by the check's name (a metric's "check" label).
#define PROCESSOR_FIGURES(X)                                                                                           \
    X(checks, one, "checks", "vecload_checks_total", "Checks made on the processor, of every check.")                  \
    X(checks_by_check, by_check, "checks_by_check", "vecload_checks_by_check_total",                                   \
      "Checks made on the processor, by check.")                                                                       \
    X(failed, one, "failed_checks", "vecload_failed_checks_total",                                                     \
      "Checks that found a wrong result on the processor.")                                                            \
    X(coherence_updates, one, "updates_seen", nullptr, "Others' new values that its workers saw in the shared lines.") \
    X(coherence_read_wrong, one, "shared_read_wrong", nullptr, "Wrong shared values its workers read.")                \
    X(coherence_written_wrong, one, "shared_written_wrong", nullptr,                                                   \
      "Values its workers wrote that others read wrong.")                                                              \
    X(copy_bytes, one, "copy_bytes", nullptr, "The bytes of the copied buffers its workers checked.")                  \
    X(copy_wrong, one, "copy_wrong", nullptr, "Checks of copied buffers that found a word wrong.")

enum figure_shape : int { figure_one, figure_by_check };

#define PROCESSOR_FIGURE_ENUMERATOR(field, ...) figure_##field,
enum processor_figure : int { PROCESSOR_FIGURES(PROCESSOR_FIGURE_ENUMERATOR) processor_figure_count };
#undef PROCESSOR_FIGURE_ENUMERATOR

#define PROCESSOR_FIGURE_FIELD_one(field) unsigned long long field;
#define PROCESSOR_FIGURE_FIELD_by_check(field) unsigned long long field[most_checks];
#define PROCESSOR_FIGURE_FIELD(field, shape, ...) PROCESSOR_FIGURE_FIELD_##shape(field)

struct processor_count {
    // Every figure of the table, by its entry: checks (stretches, rounds,
    // buffers, chains) and those that found a wrong result, and what the
    // checks between processors and of copies saw beside them.
    PROCESSOR_FIGURES(PROCESSOR_FIGURE_FIELD)
    // Its clock as the load measured it, in kHz; 0 where none was.
    long long clock_least;
    long long clock_most;
    long long clock_sum;  // of every measurement, for the mean
    long long clock_samples;
    long long clock_last;
    long long clock_last_ms;  // when the last one was made, on read_clock_ms's clock
    long long throttled;      // what the system's throttle counts rose by over the run; -1: it does not count
    // When the processor was first and last checked, on read_clock_ms's
    // clock; 0: never.
    long long first_check_ms;
    long long last_check_ms;
    // Each check's, by its row: failed checks, when the first failed (on
    // read_clock_ms's clock; 0: none did), and its retests, all and failed.
    unsigned long long check_failed[most_checks];
    long long first_failure_ms[most_checks];
    unsigned long long retests[most_checks];
    unsigned long long retests_failed[most_checks];
    // The system's machine-check counts as the run began and at the
    // reading, by kind; -1 where it does not count them.
    long long machine_checks_start[machine_check_kinds];
    long long machine_checks_now[machine_check_kinds];
    // Findings that named it beside another processor with no way to tell
    // which of the two computed wrong (of a model's agreed values, where no
    // third settled it): charged to neither, counted against both.
    unsigned long long unsettled;
    // Whether the system told whether it was online (1; 0 where it never
    // did) and whether it was offline at the reading (1); how often it went
    // offline during the run, when it first did (on read_clock_ms's clock;
    // 0: never), and its time offline up to the reading, in ms.
    long long presence_told;
    long long offline_now;
    long long offline_times;
    long long first_offline_ms;
    long long offline_ms;
};

// A count by check (one a row, most_checks) summed over its first `rows`
// rows: every check's, or with kind_count the arithmetic's, whose rows come
// first, which the rate counts.
inline unsigned long long sum_by_check(const unsigned long long* counts, int rows = most_checks)
{
    unsigned long long sum = 0;
    for (int check = 0; check < rows && check < most_checks; ++check)
        sum += counts[check];
    return sum;
}

// The mean of a processor's clock over the run, in kHz; 0 where there was none.
inline long long find_mean_clock(const processor_count& count)
{
    return count.clock_samples > 0 ? count.clock_sum / count.clock_samples : 0;
}

#undef PROCESSOR_FIGURE_FIELD
#undef PROCESSOR_FIGURE_FIELD_one
#undef PROCESSOR_FIGURE_FIELD_by_check

// An entry of the table as the record, the metrics and the tests read it:
// where its field is in a processor_count.
struct figure_entry {
    const char* field;
    figure_shape shape;
    const char* key;     // the record's
    const char* metric;  // its family; nullptr: none
    const char* help;
    std::size_t offset;
};

#define PROCESSOR_FIGURE_ENTRY(field, shape, key, metric, help) \
    {#field, figure_##shape, key, metric, help, offsetof(processor_count, field)},
constexpr figure_entry figure_table[processor_figure_count] = {PROCESSOR_FIGURES(PROCESSOR_FIGURE_ENTRY)};
#undef PROCESSOR_FIGURE_ENTRY

// A figure's count in `count`: its one, or its row `check`'s.
inline unsigned long long read_figure(const processor_count& count, const figure_entry& entry, int check = 0)
{
    const auto* words =
        reinterpret_cast<const unsigned long long*>(reinterpret_cast<const char*>(&count) + entry.offset);
    return words[entry.shape == figure_by_check ? check : 0];
}

// A count whose every figure is written as wide as it can be, for the room
// a processor's text may take: each count at its most, every check failed
// and retested, every time and clock as long as it may run.
inline processor_count make_widest_count()
{
    constexpr unsigned long long most = ~0ULL;
    constexpr auto longest = static_cast<long long>(~0ULL >> 2);  // a time or clock whose sums and products still fit
    processor_count count = {};
    for (const figure_entry& entry : figure_table)
        for (int check = 0; check < (entry.shape == figure_by_check ? int{most_checks} : 1); ++check)
            reinterpret_cast<unsigned long long*>(reinterpret_cast<char*>(&count) + entry.offset)[check] = most;
    count.clock_least = count.clock_most = count.clock_sum = count.clock_last = count.clock_last_ms = longest;
    count.clock_samples = 1;
    count.throttled = longest;
    count.first_check_ms = 1;
    count.last_check_ms = longest;
    for (int check = 0; check < most_checks; ++check) {
        count.check_failed[check] = count.retests[check] = count.retests_failed[check] = most;
        count.first_failure_ms[check] = longest;
    }
    for (int kind = 0; kind < machine_check_kinds; ++kind) {
        count.machine_checks_start[kind] = 0;
        count.machine_checks_now[kind] = longest;
    }
    count.unsettled = most;
    count.presence_told = count.offline_now = 1;
    count.offline_times = count.first_offline_ms = count.offline_ms = longest;
    return count;
}

// The widest place of a processor: every number as long as it is written.
constexpr processor_place widest_place = {
    {-2147483647 - 1, -2147483647 - 1}, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1};

struct processor_reading {
    processor_places set;
    const processor_count* counts;             // one for each of the set, and one past them for processors outside it
    long long started_ms = 0;                  // when the run began, on read_clock_ms's clock
    const char* const* check_names = nullptr;  // by row (most_checks), the name of each check the run has; null: none
};

// The checks of the check named `name` (its row's) in the count at
// `position` of `reading`; 0 where the run has no such check.
inline unsigned long long read_checks_named(const processor_reading& reading, int position, const char* name)
{
    for (int check = 0; check < most_checks && reading.check_names; ++check)
        if (reading.check_names[check] && std::strcmp(reading.check_names[check], name) == 0)
            return reading.counts[position].checks_by_check[check];
    return 0;
}
