#include "report/run_watch.h"

#include <cstdio>

#include "report/run_lines.h"
#include "report/run_tally.h"
#include "report/standard_error.h"
#include "system/platform.h"

namespace {

double check_flop = 0;
long long started_ms = 0;
long long ends_ms = 0;  // 0: the run goes on until it is stopped
double load_cpus = 0;

// The main thread's own: when it last drew the line, and what it saw then.
long long next_tick_ms = 0;
long long last_tick_ms = 0;
unsigned long long last_checks = 0;
long long last_busy_ns = 0;
double best_pace = 0;

run_summary collect_summary(long long now_ms)
{
    run_summary summary = {};
    summary.elapsed_ms = now_ms - started_ms;
    summary.load_target = load_cpus;
    sum_tallies(summary);
    return summary;
}

void finish_run(long long now_ms)
{
    const run_summary summary = collect_summary(now_ms);
    char line[256];
    write_run_line(line, format_summary(line, sizeof line, summary));
    std::fflush(stdout);
    end_process(summary.failed > 0 ? 3 : 0);
}

void draw_status(long long now)
{
    const run_summary summary = collect_summary(now);
    const double seconds = static_cast<double>(now - last_tick_ms) / 1000;
    const double flop = static_cast<double>(summary.checks - last_checks) * check_flop;
    // Under --load the pace is the work per second that the workers were
    // busy, else per second of the clock.
    const double busy = static_cast<double>(summary.busy_ns - last_busy_ns) / 1e9;
    const double pace = load_cpus > 0 ? (busy > 0 ? flop / busy : 0) : flop / seconds;
    if (pace > best_pace)
        best_pace = pace;
    last_checks = summary.checks;
    last_busy_ns = summary.busy_ns;
    last_tick_ms = now;
    const run_status status = {summary.elapsed_ms, summary.workers, flop / seconds, best_pace, summary.checks,
                               summary.failed,     load_cpus,       busy / seconds, pace};
    char text[200];
    format_status(text, sizeof text, status);
    draw_status_line(text);
}

}  // namespace

void begin_run(int workers, double flop_per_check, long long duration_ms, bool status_line, double load)
{
    make_tallies(workers);
    check_flop = flop_per_check;
    started_ms = read_clock_ms();
    ends_ms = duration_ms > 0 ? started_ms + duration_ms : 0;
    if (status_line)
        keep_status_line();
    load_cpus = load;
    last_tick_ms = started_ms;
    next_tick_ms = started_ms + 1000;
}

void watch_run()
{
    const long long now = read_clock_ms();
    if (ends_ms != 0 && now >= ends_ms)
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

void write_run_summary()
{
    static char line[512];
    write_run_line(line, format_summary(line, sizeof line, collect_summary(read_clock_ms())));
}
