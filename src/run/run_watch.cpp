#include "run/run_watch.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "common/line_buffer.h"
#include "placement/processor_presence.h"
#include "placement/processor_set.h"
#include "placement/worker_binding.h"
#include "report/processor_names.h"
#include "report/run_lines.h"
#include "report/summary_line.h"
#include "run/machine_watch.h"
#include "run/metrics_keeper.h"
#include "run/processor_tally.h"
#include "run/record_keeper.h"
#include "run/run_tally.h"
#include "system/standard_error.h"

namespace {

run_plan plan = {};
long long started_ms = 0;
long long ends_ms = 0;  // 0: the run goes on until it is stopped

// Room for a reading of the processors' tallies: one for the status line,
// which the main thread alone draws, and one for the end of the run, taken
// once by whichever comes first, the end of its time or a stop.
processor_count* status_counts = nullptr;
processor_count* end_counts = nullptr;
processor_count* metrics_counts = nullptr;  // the watch's reading for the metrics
package_reading metrics_packages[most_watched_packages];
long long next_metrics_ms = 0;
std::atomic<bool> ending{false};
package_reading status_packages[most_watched_packages];
package_reading end_packages[most_watched_packages];

// The main thread's own: when it last drew the line, and what it saw then.
long long next_tick_ms = 0;
long long last_tick_ms = 0;
long long last_busy_ns = 0;
unsigned long long last_updates = 0;
unsigned long long last_stretches = 0;
unsigned long long last_copied = 0;
double best_pace = 0;

// Under --each: the processor of the set that is on, and when the next is.
int each_on = 0;
long long next_move_ms = 0;

// The run as it stands, from one reading of the tallies into `counts`:
// where the system tells the processors, the totals are theirs, so that the
// summing-up line and the record, made from the same reading, agree.
run_reading read_run(long long now_ms, processor_count* counts, package_reading* packages, bool with_system)
{
    worker_counts sums = {};
    run_reading run = {};
    run.workers = sum_tallies(&sums);
    run.elapsed_ms = now_ms - started_ms;
    run.load_target = plan.settled->load_cpus;
    run.busy_ns = sums.busy_ns;
    run.checks = sum_by_check(sums.checks_by_check);
    run.failed = sums.failed;
    run.stretches = sum_by_check(sums.checks_by_check, kind_count);
    run.copied = sums.copied;
    run.updates = sums.updates;
    for (int check = 0; check < most_checks; ++check)
        run.turn_ns[check] = sums.turn_ns[check];
    run.machine = read_machine_watch(packages);
    const processor_places set = find_processor_places();
    if (set.count == 0 || counts == nullptr)
        return run;
    read_processor_tallies(counts, with_system);
    unsigned long long checks = 0, failed = 0, stretches = 0;
    for (int i = 0; i <= set.count; ++i) {
        checks += counts[i].checks;
        failed += counts[i].failed;
        stretches += sum_by_check(counts[i].checks_by_check, kind_count);
    }
    run.checks = checks;
    run.stretches = stretches;
    // A worker counts its failure after its processor's, so this is at
    // least the workers' count but for a reading in between.
    run.failed = failed > sums.failed ? failed : sums.failed;
    run.processors = {set, counts, started_ms, plan.check_names};
    return run;
}

// Once, where the file could not be replaced: the run goes on.
void tell_metrics_unwritten()
{
    static bool told = false;
    if (told)
        return;
    told = true;
    char room[320];
    line_buffer line = start_line(room, sizeof room);
    append(line, "vecload: the metrics could not be written to ");
    append_quoted(line, find_metrics_path());
    write_run_line(room, end_line(line));
}

void write_summary(const run_reading& summary)
{
    static char line[4096];
    write_run_line(line, format_summary(line, sizeof line, summary));
}

// The metrics of `run`, `running` or not.
void write_summary_metrics(const run_reading& run, bool running)
{
    if (!keeps_metrics())
        return;
    if (!write_metrics({plan.settled, running, run}) && running)
        tell_metrics_unwritten();
}

record_end end_of(const run_reading& run, int status, bool stopped)
{
    record_end end = {};
    end.run = run;
    end.exit_status = status;
    end.stopped = stopped;
    return end;
}

[[noreturn]] void finish_run(long long now_ms)
{
    // A stop that came first is ending the process.
    while (ending.exchange(true))
        sleep_until_ns(read_clock_ns() + watch_interval_ns);
    const run_reading summary = read_run(now_ms, end_counts, end_packages, true);
    write_summary(summary);
    write_summary_metrics(summary, false);
    std::fflush(stdout);
    const int status = choose_exit_status(summary.failed > 0, true);
    // A record asked for and not written is a failure of the run, told
    // after the lines; a wrong result still says the more.
    const bool recorded = write_record(end_of(summary, status, false));
    end_process(choose_exit_status(summary.failed > 0, recorded));
}

// "processor 3 (package 0, core 3), 4 of 8" for the status line under --each.
void name_processor_on(char* text, size_t size)
{
    const processor_places set = find_processor_places();
    line_buffer line = start_line(text, size);
    append_processor_name(line, set.places[each_on].processor, set);
    append(line, ", ");
    append_decimal(line, static_cast<unsigned>(each_on + 1));
    append(line, " of ");
    append_decimal(line, static_cast<unsigned>(set.count));
}

void draw_status(long long now)
{
    const run_reading summary = read_run(now, status_counts, status_packages, false);
    const double seconds = static_cast<double>(now - last_tick_ms) / 1000;
    const double flop = static_cast<double>(summary.stretches - last_stretches) * plan.ops_per_check;
    // Under --load the pace is the work per second that the workers were
    // busy, else per second of the clock.
    const double busy = static_cast<double>(summary.busy_ns - last_busy_ns) / 1e9;
    const double pace = plan.settled->load_cpus > 0 ? (busy > 0 ? flop / busy : 0) : flop / seconds;
    if (pace > best_pace)
        best_pace = pace;
    last_stretches = summary.stretches;
    last_busy_ns = summary.busy_ns;
    last_tick_ms = now;
    char on[128] = "";
    if (plan.settled->each_ms > 0)
        name_processor_on(on, sizeof on);
    run_status status = {};
    status.run = summary;
    status.flop_per_second = flop / seconds;
    status.best = best_pace;
    status.load_used = busy / seconds;
    status.pace = pace;
    status.on = on;
    status.machine = fold_machine(summary.processors, summary.machine, span_last_second, now);
    status.integer_ops = plan.integer_ops;
    status.coherence = plan.coherence;
    status.updates_per_second = static_cast<double>(summary.updates - last_updates) / seconds;
    last_updates = summary.updates;
    status.copy = plan.copy;
    status.copied_per_second = static_cast<double>(summary.copied - last_copied) / seconds;
    last_copied = summary.copied;
    status.shares = plan.settled->shares_asked ? plan.settled->shares : nullptr;
    status.check_names = plan.settled->check_names;
    char text[512];
    format_status(text, sizeof text, status);
    draw_status_line(text);
}

// Under --each: the worker moves itself to the next processor of the set,
// and after the last one the run ends.
void move_to_next_processor(long long now)
{
    const processor_places set = find_processor_places();
    if (++each_on >= set.count)
        finish_run(now);
    next_move_ms += plan.settled->each_ms;
    bind_worker(set.places[each_on].processor);
}

}  // namespace

int choose_exit_status(bool failed, bool recorded)
{
    return failed ? wrong_result_status : recorded ? 0 : unwritten_status;
}

void note_wrong_result()
{
    end_stops_with_status(choose_exit_status(true, true), say_last_words);
}

void begin_run(const run_plan& chosen)
{
    plan = chosen;
    make_tallies(plan.settled->workers);
    make_processor_tallies();
    const int processors = find_processor_places().count;
    if (processors > 0) {
        status_counts = static_cast<processor_count*>(std::calloc(processors + 1U, sizeof(processor_count)));
        end_counts = static_cast<processor_count*>(std::calloc(processors + 1U, sizeof(processor_count)));
        metrics_counts = static_cast<processor_count*>(std::calloc(processors + 1U, sizeof(processor_count)));
    }
    begin_machine_watch();
    begin_system_counts();
    begin_presence_watch();
    started_ms = read_clock_ms();
    const long long length = plan.settled->each_ms > 0 ? plan.settled->each_ms * processors : plan.duration_ms;
    ends_ms = length > 0 ? started_ms + length : 0;
    next_move_ms = started_ms + plan.settled->each_ms;
    if (plan.status_line)
        keep_status_line();
    last_tick_ms = started_ms;
    next_tick_ms = started_ms + 1000;
    next_metrics_ms = started_ms;
    // With a record or metrics, every stop writes them, fault or not.
    if (plan.record || keeps_metrics())
        end_stops_with_status(0, say_last_words);
}

void watch_run()
{
    const long long now = read_clock_ms();
    watch_machine(now);
    watch_presence(now);
    if (plan.settled->each_ms > 0 && now >= next_move_ms)
        move_to_next_processor(now);
    else if (ends_ms != 0 && now >= ends_ms)
        finish_run(now);
    if (keeps_metrics() && now >= next_metrics_ms) {
        next_metrics_ms = now + metrics_interval_ms;
        write_summary_metrics(read_run(now, metrics_counts, metrics_packages, true), true);
    }
    if (!keeps_status_line())
        return;
    if (now >= next_tick_ms) {
        draw_status(now);
        next_tick_ms += 1000;
        if (next_tick_ms <= now)
            next_tick_ms = now + 1000;
    } else {
        redraw_status_line();
    }
}

bool is_run_ending()
{
    return ending.load();
}

void say_last_words(int status)
{
    // The run's end, once: where it is already ending, that writes the lines.
    if (ending.exchange(true))
        return;
    const run_reading summary = read_run(read_clock_ms(), end_counts, end_packages, true);
    if (summary.failed > 0)
        write_summary(summary);
    write_summary_metrics(summary, false);
    write_record(end_of(summary, status, true));
}
