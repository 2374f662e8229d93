#include "report/summary_line.h"

#include "common/line_buffer.h"
#include "report/coherence_blame.h"
#include "report/finding.h"
#include "report/machine_text.h"
#include "report/processor_names.h"
#include "report/processor_verdict.h"
#include "report/run_lines.h"

namespace {

// How many of a list a line names; it counts the others.
constexpr int listed_processors = 8;

// " and 3 more", after a list that names `listed` of `count`; nothing where
// it names them all.
void append_unlisted(line_buffer& line, int count, int listed, const char* joiner)
{
    if (count <= listed)
        return;
    append(line, joiner);
    append_decimal(line, static_cast<unsigned>(count - listed));
    append(line, " more");
}

// The processors of the set whose counts `chosen` picks, by number, the
// first few of them: "2, 7 and 3 more". Returns how many it picked.
template <typename picker> int append_processor_list(line_buffer& line, const processor_reading& reading, picker chosen)
{
    int count = 0;
    for (int i = 0; i < reading.set.count; ++i) {
        if (!chosen(reading.counts[i]))
            continue;
        if (count > 0 && count < listed_processors)
            append(line, ", ");
        if (count < listed_processors)
            append_processor_number(line, reading.set.places[i].processor, reading.set);
        ++count;
    }
    append_unlisted(line, count, listed_processors, " and ");
    return count;
}

// Whether a processor's counts charge it with a wrong result, or name it
// in one whose blame is unsettled.
bool is_charged(const processor_count& count)
{
    return count.failed > 0 || count.unsettled > 0;
}

// The processors whose checks failed, as the set counted them, and those
// named in a finding whose blame is unsettled.
void append_failed_processors(line_buffer& line, const processor_reading& reading)
{
    const processor_places& set = reading.set;
    int failing = 0;
    for (int i = 0; i < set.count; ++i)
        failing += is_charged(reading.counts[i]);
    const bool elsewhere = set.count > 0 && reading.counts[set.count].failed > 0;
    if (failing == 0) {
        append(line, elsewhere ? "a processor outside vecload's own" : "an unknown processor");
        return;
    }
    append(line, failing == 1 && !elsewhere ? "processor " : "processors ");
    append_processor_list(line, reading, is_charged);
    if (elsewhere)
        append(line, " and one outside vecload's own");
}

// Whether every processor of the set was checked, and how often.
void append_coverage(line_buffer& line, const processor_reading& reading)
{
    const processor_places& set = reading.set;
    if (set.count == 0)
        return;
    int checked = 0;
    unsigned long long fewest = 0, most = 0;
    for (int i = 0; i < set.count; ++i) {
        const unsigned long long checks = reading.counts[i].checks;
        if (checks == 0)
            continue;
        fewest = checked == 0 || checks < fewest ? checks : fewest;
        most = checks > most ? checks : most;
        ++checked;
    }
    append(line, "; ");
    if (checked == set.count && checked > 1) {
        append(line, "all ");
        append_decimal(line, static_cast<unsigned>(checked));
        append(line, " processors checked");
    } else {
        append_decimal(line, static_cast<unsigned>(checked));
        append(line, " of ");
        append_decimal(line, static_cast<unsigned>(set.count));
        append(line, set.count == 1 ? " processor checked" : " processors checked");
    }
    if (checked > 0) {
        append(line, ", ");
        append_decimal(line, fewest);
        if (most != fewest) {
            append(line, " to ");
            append_decimal(line, most);
        }
        append(line, most == 1 ? " time" : " times");
    }
    if (checked == set.count || checked == 0)
        return;
    append(line, ", not ");
    append_processor_list(line, reading, [](const processor_count& count) { return count.checks == 0; });
}

// The figures over the run, each where it is known.
void append_machine(line_buffer& line, const run_reading& summary)
{
    const machine_figures figures = fold_machine(summary.processors, summary.machine, span_run, 0);
    const char* separator = "; ";
    if (figures.clock_most > 0) {
        append(line, separator);
        append(line, "clock ");
        append_clock_range(line, figures.clock_least, figures.clock_most, figures.clock_mean);
        separator = ", ";
    }
    if (figures.has_temperature) {
        append(line, separator);
        append(line, "hottest ");
        append_celsius(line, figures.hottest_mc);
        separator = ", ";
    }
    if (figures.has_power) {
        append(line, separator);
        append_watts(line, figures.power_mw);
        append(line, " on average");
    }
}

// The processors whose throttle counts rose, and by how much in all.
void append_throttling(line_buffer& line, const processor_reading& reading)
{
    int throttled = 0;
    long long times = 0;
    for (int i = 0; i < reading.set.count; ++i)
        if (reading.counts[i].throttled > 0) {
            ++throttled;
            times += reading.counts[i].throttled;
        }
    if (throttled == 0)
        return;
    append(line, "; the system throttled ");
    append(line, throttled == 1 ? "processor " : "processors ");
    append_processor_list(line, reading, [](const processor_count& count) { return count.throttled > 0; });
    append(line, " ");
    append_decimal(line, static_cast<unsigned long long>(times));
    append(line, times == 1 ? " time" : " times");
}

// The median of the processors' mean clocks but `left_out`'s, in kHz; 0
// where no other was measured. Into `room`, which holds the set's count.
long long find_median_clock(const processor_reading& reading, int left_out, long long* room)
{
    int count = 0;
    for (int i = 0; i < reading.set.count; ++i) {
        if (i == left_out || reading.counts[i].clock_samples == 0)
            continue;
        // In order as they come: a few hundred at most.
        const long long mean = find_mean_clock(reading.counts[i]);
        int at = count++;
        for (; at > 0 && room[at - 1] > mean; --at)
            room[at] = room[at - 1];
        room[at] = mean;
    }
    if (count == 0)
        return 0;
    return count % 2 ? room[count / 2] : (room[count / 2 - 1] + room[count / 2]) / 2;
}

// Every processor whose clock over the run was more than 10 % below the
// median of the others'.
void append_slow_processors(line_buffer& line, const processor_reading& reading)
{
    // Static, off a worker's small stack: the summing-up line is written
    // once, by whichever ends the run.
    enum { most_compared = 4096 };
    static long long room[most_compared];
    if (reading.set.count > most_compared)
        return;
    int listed = 0, slow = 0;
    for (int i = 0; i < reading.set.count; ++i) {
        const long long mean = find_mean_clock(reading.counts[i]);
        const long long others = mean > 0 ? find_median_clock(reading, i, room) : 0;
        if (others == 0 || mean * 10 >= others * 9)
            continue;
        if (++slow > listed_processors)
            continue;
        ++listed;
        append(line, "; ");
        append_processor_name(line, reading.set.places[i].processor, reading.set);
        append(line, " ran at ");
        append_clock(line, mean);
        append(line, ", ");
        append_decimal(line, static_cast<unsigned long long>((others - mean) * 100 / others));
        append(line, " % below the others");
    }
    append_unlisted(line, slow, listed, "; and ");
    if (slow > listed)
        append(line, " below the others");
}

// Milliseconds as seconds with one decimal: "12.3 s".
void append_tenths_seconds(line_buffer& line, long long ms)
{
    const long long tenths = ms > 0 ? (ms + 50) / 100 : 0;
    append_decimal(line, static_cast<unsigned long long>(tenths / 10));
    append(line, ".");
    append_decimal(line, static_cast<unsigned long long>(tenths % 10));
    append(line, " s");
}

// What failed on a processor: each check, how often and from when, and its
// retests: "scalar 3 times from 12.3 s (2.1 s into its checks), 4 of 10
// retests failed".
void append_processor_failures(line_buffer& line, const processor_reading& reading, const processor_count& count)
{
    int listed = 0;
    for (int check = 0; check < most_checks; ++check) {
        if (count.check_failed[check] == 0)
            continue;
        append(line, listed++ > 0 ? " and " : " failed ");
        append(line, reading.check_names && reading.check_names[check] ? reading.check_names[check] : "a check");
        append(line, " ");
        append_decimal(line, count.check_failed[check]);
        append(line, count.check_failed[check] == 1 ? " time from " : " times from ");
        append_tenths_seconds(line, count.first_failure_ms[check] - reading.started_ms);
        append(line, " (");
        append_tenths_seconds(line, count.first_failure_ms[check] - count.first_check_ms);
        append(line, " into its checks)");
    }
    if (listed == 0) {
        append(line, " failed ");
        append_decimal(line, count.failed);
        append(line, count.failed == 1 ? " check" : " checks");
    }
    const unsigned long long retests = sum_retests(count), failed = sum_retests_failed(count);
    if (retests == 0)
        return;
    append(line, ", ");
    append_retest_count(line, retests, failed);
}

// Each processor's verdict, counted (unsettled where any was), and for the
// failed ones what failed; those whose blame is unsettled named.
void append_verdict_counts(line_buffer& line, const processor_reading& reading)
{
    const processor_places& set = reading.set;
    if (set.count == 0)
        return;
    int verdicts[verdict_count] = {};
    for (int i = 0; i < set.count; ++i)
        ++verdicts[judge_processor(reading.counts[i])];
    append(line, "; ");
    for (int v = 0; v < verdict_count; ++v) {
        if (v == verdict_unsettled && verdicts[v] == 0)
            continue;
        if (v > 0)
            append(line, ", ");
        append_decimal(line, static_cast<unsigned>(verdicts[v]));
        append(line, " ");
        append(line, verdict_words[v]);
    }
    int listed = 0, failed = 0;
    for (int i = 0; i < set.count; ++i) {
        const processor_count& count = reading.counts[i];
        if (judge_processor(count) != verdict_failed || ++failed > listed_processors)
            continue;
        ++listed;
        append(line, "; ");
        append_processor_name(line, set.places[i].processor, set);
        append_processor_failures(line, reading, count);
    }
    append_unlisted(line, failed, listed, "; and ");
    if (failed > listed)
        append(line, " failed");
    if (verdicts[verdict_unsettled] > 0) {
        append(line, verdicts[verdict_unsettled] == 1 ? "; processor " : "; processors ");
        append_processor_list(line, reading,
                              [](const processor_count& count) { return judge_processor(count) == verdict_unsettled; });
        append(line, " disagreed, and nothing told which was wrong");
    }
}

// Each processor that went offline during the run, the first few: when, how
// often and for how long, and whether it was still offline at the end:
// "processor 10 (package 0, core 10) went offline at 15.0 s for 15.0 s",
// "... went offline 3 times from 15.0 s, for 20.0 s in all, to the end".
void append_offline_processors(line_buffer& line, const processor_reading& reading)
{
    const processor_places& set = reading.set;
    int listed = 0, offline = 0;
    for (int i = 0; i < set.count; ++i) {
        const processor_count& count = reading.counts[i];
        if (!went_offline(count) || ++offline > listed_processors)
            continue;
        ++listed;
        append(line, "; ");
        append_processor_name(line, set.places[i].processor, set);
        append(line, " went offline ");
        if (count.offline_times > 1) {
            append_decimal(line, static_cast<unsigned long long>(count.offline_times));
            append(line, " times from ");
        } else {
            append(line, "at ");
        }
        append_tenths_seconds(line, count.first_offline_ms - reading.started_ms);
        append(line, count.offline_times > 1 ? ", for " : " for ");
        append_tenths_seconds(line, count.offline_ms);
        if (count.offline_times > 1)
            append(line, " in all");
        if (count.offline_now != 0)
            append(line, ", to the end");
    }
    append_unlisted(line, offline, listed, "; and ");
    if (offline > listed)
        append(line, " went offline");
}

// The machine checks the system counted during the run, on each processor
// where they rose: "processor 3 (package 0, core 3) had 2 machine-check
// exceptions, 1 corrected error over its threshold".
void append_machine_check_rises(line_buffer& line, const processor_reading& reading)
{
    const char* const one[machine_check_kinds] = {" machine-check exception", " corrected error over its threshold",
                                                  " deferred error"};
    const char* const many[machine_check_kinds] = {" machine-check exceptions",
                                                   " corrected errors over their threshold", " deferred errors"};
    int listed = 0, rose = 0;
    for (int i = 0; i < reading.set.count; ++i) {
        const processor_count& count = reading.counts[i];
        long long by[machine_check_kinds] = {};
        bool any = false;
        for (int kind = 0; kind < machine_check_kinds; ++kind) {
            if (count.machine_checks_start[kind] >= 0 &&
                count.machine_checks_now[kind] > count.machine_checks_start[kind])
                by[kind] = count.machine_checks_now[kind] - count.machine_checks_start[kind];
            any = any || by[kind] > 0;
        }
        if (!any || ++rose > listed_processors)
            continue;
        ++listed;
        append(line, "; ");
        append_processor_name(line, reading.set.places[i].processor, reading.set);
        append(line, " had");
        const char* separator = " ";
        for (int kind = 0; kind < machine_check_kinds; ++kind) {
            if (by[kind] == 0)
                continue;
            append(line, separator);
            append_decimal(line, static_cast<unsigned long long>(by[kind]));
            append(line, by[kind] == 1 ? one[kind] : many[kind]);
            separator = ", ";
        }
    }
    append_unlisted(line, rose, listed, "; and ");
    if (rose > listed)
        append(line, " had machine checks");
}

}  // namespace

size_t format_summary(char* text, size_t size, const run_reading& summary)
{
    line_buffer line = start_line(text, size);
    append(line, "vecload: ran ");
    append_elapsed(line, summary.elapsed_ms);
    append(line, " with ");
    append_workers(line, summary.workers);
    if (summary.load_target > 0) {
        append(line, ", load ");
        append_hundredths(line, summary.load_target);
        append(line, " CPU asked, ");
        const long long elapsed_ns = summary.elapsed_ms * 1000000;
        append_hundredths(line,
                          elapsed_ns > 0 ? static_cast<double>(summary.busy_ns) / static_cast<double>(elapsed_ns) : 0);
        append(line, " used");
    }
    append(line, ": ");
    append_decimal(line, summary.checks);
    append(line, summary.checks == 1 ? " check, " : " checks, ");
    if (summary.failed == 0) {
        append(line, "no wrong result");
    } else {
        append_decimal(line, summary.failed);
        append(line, " failed, on ");
        append_failed_processors(line, summary.processors);
        if (summary.processors.set.count > 0)
            append_coherence_blame(line, find_coherence_blame(summary.processors), summary.processors.set);
    }
    append_coverage(line, summary.processors);
    append_verdict_counts(line, summary.processors);
    append_offline_processors(line, summary.processors);
    append_machine(line, summary);
    append_throttling(line, summary.processors);
    append_slow_processors(line, summary.processors);
    append_machine_check_rises(line, summary.processors);
    return end_line(line);
}
