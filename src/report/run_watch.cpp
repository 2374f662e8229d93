#include "report/run_watch.h"

#include <cstdio>

#include "report/line_buffer.h"
#include "report/processor_names.h"
#include "report/run_lines.h"
#include "report/run_record.h"
#include "report/run_tally.h"
#include "report/standard_error.h"

namespace {

run_plan plan = {};
long long started_ms = 0;
long long ends_ms = 0;  // 0: the run goes on until it is stopped

// The main thread's own: when it last drew the line, and what it saw then.
long long next_tick_ms = 0;
long long last_tick_ms = 0;
unsigned long long last_checks = 0;
long long last_busy_ns = 0;
double best_pace = 0;

// Under --each: the processor of the set that is on, and when the next is.
int each_on = 0;
long long next_move_ms = 0;

run_summary collect_summary(long long now_ms)
{
    run_summary summary = {};
    summary.elapsed_ms = now_ms - started_ms;
    summary.load_target = plan.load_cpus;
    summary.set = &find_processor_set();
    sum_tallies(summary);
    return summary;
}

void finish_run(long long now_ms)
{
    const run_summary summary = collect_summary(now_ms);
    char line[1024];
    write_run_line(line, format_summary(line, sizeof line, summary));
    std::fflush(stdout);
    const int status = summary.failed > 0 ? 3 : 0;
    write_record(summary.elapsed_ms, status, false, summary.checks, summary.failed);
    end_process(status);
}

// "processor 3 (package 0, core 3), 4 of 8" for the status line under --each.
void name_processor_on(char* text, size_t size)
{
    const processor_set& set = find_processor_set();
    line_buffer line = start_line(text, size);
    append_processor_name(line, set.places[each_on].processor, set);
    append(line, ", ");
    append_decimal(line, static_cast<unsigned>(each_on + 1));
    append(line, " of ");
    append_decimal(line, static_cast<unsigned>(set.count));
}

void draw_status(long long now)
{
    const run_summary summary = collect_summary(now);
    const double seconds = static_cast<double>(now - last_tick_ms) / 1000;
    const double flop = static_cast<double>(summary.checks - last_checks) * plan.flop_per_check;
    // Under --load the pace is the work per second that the workers were
    // busy, else per second of the clock.
    const double busy = static_cast<double>(summary.busy_ns - last_busy_ns) / 1e9;
    const double pace = plan.load_cpus > 0 ? (busy > 0 ? flop / busy : 0) : flop / seconds;
    if (pace > best_pace)
        best_pace = pace;
    last_checks = summary.checks;
    last_busy_ns = summary.busy_ns;
    last_tick_ms = now;
    char on[128] = "";
    if (plan.each_ms > 0)
        name_processor_on(on, sizeof on);
    const run_status status = {summary.elapsed_ms, summary.workers, flop / seconds, best_pace, summary.checks,
                               summary.failed,     plan.load_cpus,  busy / seconds, pace,      on};
    char text[256];
    format_status(text, sizeof text, status);
    draw_status_line(text);
}

// Under --each: the worker moves itself to the next processor of the set,
// and after the last one the run ends.
void move_to_next_processor(long long now)
{
    const processor_set& set = find_processor_set();
    if (++each_on >= set.count)
        finish_run(now);
    next_move_ms += plan.each_ms;
    if (!pin_thread(set.places[each_on].processor)) {
        char room[160];
        line_buffer line = start_line(room, sizeof room);
        append(line, "vecload: the worker could not be moved to ");
        append_processor_name(line, set.places[each_on].processor, set);
        write_run_line(room, end_line(line));
    }
}

}  // namespace

void begin_run(const run_plan& chosen)
{
    plan = chosen;
    make_tallies(plan.workers);
    started_ms = read_clock_ms();
    const long long length = plan.each_ms > 0 ? plan.each_ms * find_processor_set().count : plan.duration_ms;
    ends_ms = length > 0 ? started_ms + length : 0;
    next_move_ms = started_ms + plan.each_ms;
    if (plan.status_line)
        keep_status_line();
    last_tick_ms = started_ms;
    next_tick_ms = started_ms + 1000;
    // With a record, every stop writes it, fault or not.
    if (plan.record)
        end_stops_with_status(0, say_last_words);
}

void watch_run()
{
    const long long now = read_clock_ms();
    if (plan.each_ms > 0 && now >= next_move_ms)
        move_to_next_processor(now);
    else if (ends_ms != 0 && now >= ends_ms)
        finish_run(now);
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

void say_last_words(int status)
{
    const run_summary summary = collect_summary(read_clock_ms());
    if (summary.failed > 0) {
        static char line[1024];
        write_run_line(line, format_summary(line, sizeof line, summary));
    }
    write_record(summary.elapsed_ms, status, true, summary.checks, summary.failed);
}
