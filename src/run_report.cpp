/*
 * Gathers the run's counts and tells them as text. begin_run lays out the tallies and sets the
 * clock, workers then claim a tally and add to it with relaxed atomics, and collect_summary adds
 * the tallies up without stopping them. watch_run compares the totals with those of the last
 * drawing for the status line, and ends a timed run through finish_run. A line written by a worker
 * meets the status line through status_length and redraw: clear_status_line blanks what is shown
 * and asks for it again, and the next watch_run draws it.
 */
#include "run_report.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "line_buffer.h"

namespace {

// The first aligned place in begin_run's room, which need not be the address calloc gave, so it
// must not be passed to free.
worker_tally* tallies = nullptr;
int tally_count = 0;
// Counts claims, not tallies: it can pass tally_count, so whoever reads it as a number of workers
// must cap it.
std::atomic<int> next_tally{0};
double check_flop = 0;
long long started_ms = 0;
long long ends_ms = 0;  // 0: the run goes on until it is stopped
bool status_on = false;
double load_cpus = 0;

// The main thread's own: when it last drew the line, and what it saw then.
long long next_tick_ms = 0;
long long last_tick_ms = 0;
unsigned long long last_checks = 0;
long long last_busy_ns = 0;
double best_pace = 0;
// Empty until the first tick has drawn a line, which watch_run tests before drawing it again.
char status_text[200];

// Shared with the workers that write wrong-result lines.
std::atomic<int> status_length{0};
std::atomic<bool> redraw{false};

// The workers go on counting meanwhile, so the totals are not of one instant. count_failure adds
// to failed before it stores the processor, so a failure may be seen here before its processor is.
run_summary collect_summary(long long now_ms)
{
    run_summary summary = {};
    summary.elapsed_ms = now_ms - started_ms;
    summary.load_target = load_cpus;
    summary.workers = next_tally.load(std::memory_order_relaxed);
    if (summary.workers > tally_count)
        summary.workers = tally_count;
    for (int worker = 0; worker < summary.workers; ++worker) {
        const worker_tally& tally = tallies[worker];
        summary.checks += tally.checks.load(std::memory_order_relaxed);
        summary.failed += tally.failed.load(std::memory_order_relaxed);
        summary.busy_ns += tally.busy_ns.load(std::memory_order_relaxed);
        summary.more_processors = summary.more_processors || tally.more_processors.load(std::memory_order_relaxed);
        for (const auto& seen : tally.processors) {
            const int processor = seen.load(std::memory_order_relaxed);
            // A slot still at -1 names no processor.
            if (processor < 0)
                continue;
            bool known = false;
            for (int i = 0; i < summary.processor_count; ++i)
                known = known || summary.processors[i] == processor;
            if (known)
                continue;
            // Twelve distinct processors from three workers leave the first eight here and set
            // more_processors for the rest.
            if (summary.processor_count == 8)
                summary.more_processors = true;
            else
                summary.processors[summary.processor_count++] = processor;
        }
    }
    return summary;
}

void append_two_digits(line_buffer& line, long long value)
{
    if (value < 10)
        append(line, "0");
    append_decimal(line, static_cast<unsigned long long>(value));
}

// 2527000 ms is 2527 s, written "0:42:07". Part seconds are dropped, and hours grow past two
// digits as they need.
void append_elapsed(line_buffer& line, long long milliseconds)
{
    const long long seconds = milliseconds < 0 ? 0 : milliseconds / 1000;
    append_decimal(line, static_cast<unsigned long long>(seconds / 3600));
    append(line, ":");
    append_two_digits(line, seconds / 60 % 60);
    append(line, ":");
    append_two_digits(line, seconds % 60);
}

void append_workers(line_buffer& line, int workers)
{
    append_decimal(line, static_cast<unsigned long long>(workers));
    append(line, workers == 1 ? " worker" : " workers");
}

// Over the last one, padded with blanks where it was longer, and with the
// cursor left at its start, so that whatever is written next replaces it.
void draw_status(const char* text)
{
    const int length = static_cast<int>(std::strlen(text));
    // The exchange gives the length being drawn over: after 90 characters, a text of 85 is
    // followed by 5 blanks.
    const int previous = status_length.exchange(length);
    std::fprintf(stderr, "\r%s%*s\r", text, previous > length ? previous - length : 0, "");
    std::fflush(stderr);
}

// The blanking and the summary share one buffer and go out in one fputs. Both streams are flushed
// first, so no output depends on end_process doing it.
void finish_run(long long now_ms)
{
    const run_summary summary = collect_summary(now_ms);
    char line[256];
    size_t length = clear_status_line(line, sizeof line);
    length += format_summary(line + length, sizeof line - length, summary);
    std::fputs(line, stderr);
    std::fflush(stderr);
    std::fflush(stdout);
    end_process(summary.failed > 0 ? 3 : 0);
}

}  // namespace

void begin_run(int workers, double flop_per_check, long long duration_ms, bool status_line, double load)
{
    // From the C library, not the C++ one, which vecload otherwise does not
    // need; one spare tally's room, to start them on a cache line.
    const size_t count = workers > 0 ? static_cast<size_t>(workers) : 1;
    void* room = std::calloc(count + 1, sizeof(worker_tally));
    // Without room the run still goes on: claim_tally then gives null to each worker and the
    // totals stay at zero.
    tally_count = room ? static_cast<int>(count) : 0;
    if (room) {
        // calloc need not align to 64 bytes. Room that starts 16 past a boundary is entered 48
        // bytes further on; the skip is at most 63 bytes, which the spare tally covers.
        const std::uintptr_t past = reinterpret_cast<std::uintptr_t>(room) % alignof(worker_tally);
        const std::uintptr_t skip = past == 0 ? 0 : alignof(worker_tally) - past;
        tallies = reinterpret_cast<worker_tally*>(static_cast<char*>(room) + skip);
    }
    for (int worker = 0; worker < tally_count; ++worker) {
        // Begins the life of the atomics in the raw room, all zero. The processors then need -1,
        // since 0 would read as a failure on processor 0.
        new (&tallies[worker]) worker_tally();
        for (auto& processor : tallies[worker].processors)
            processor.store(-1, std::memory_order_relaxed);
    }
    check_flop = flop_per_check;
    started_ms = read_clock_ms();
    ends_ms = duration_ms > 0 ? started_ms + duration_ms : 0;
    status_on = status_line;
    load_cpus = load;
    last_tick_ms = started_ms;
    next_tick_ms = started_ms + 1000;
}

worker_tally* claim_tally()
{
    const int worker = next_tally.fetch_add(1, std::memory_order_relaxed);
    return worker < tally_count ? &tallies[worker] : nullptr;
}

// Slots fill from the front, so the first -1 ends the search: failures on 5, 2, 5 and 7 leave 5,
// 2, 7, -1. The load and the store are separate steps, so only one thread at a time may call this
// on a tally.
void count_failure(worker_tally& tally, processor_number processor)
{
    tally.failed.fetch_add(1, std::memory_order_relaxed);
    for (auto& seen : tally.processors) {
        const int known = seen.load(std::memory_order_relaxed);
        if (known == processor.number)
            return;
        if (known < 0) {
            seen.store(processor.number, std::memory_order_relaxed);
            return;
        }
    }
    tally.more_processors.store(true, std::memory_order_relaxed);
}

void watch_run()
{
    const long long now = read_clock_ms();
    // Tested before status_on, so that a timed run also ends where no status line is kept.
    if (ends_ms != 0 && now >= ends_ms)
        finish_run(now);
    if (!status_on)
        return;
    if (now >= next_tick_ms) {
        const run_summary summary = collect_summary(now);
        // Not zero: next_tick_ms is always set later than last_tick_ms, and now has reached it.
        const double seconds = static_cast<double>(now - last_tick_ms) / 1000;
        const double flop = static_cast<double>(summary.checks - last_checks) * check_flop;
        // Under --load the pace is the work per second that the workers were
        // busy, else per second of the clock.
        const double busy = static_cast<double>(summary.busy_ns - last_busy_ns) / 1e9;
        // With 5e9 operations in one second, of which the workers were busy 0.5 s, the pace is 10
        // GFLOP/s, while the rate shown stays 5.
        const double pace = load_cpus > 0 ? (busy > 0 ? flop / busy : 0) : flop / seconds;
        if (pace > best_pace)
            best_pace = pace;
        last_checks = summary.checks;
        last_busy_ns = summary.busy_ns;
        last_tick_ms = now;
        // Steps from the due time, not from now, so small delays do not add up: a tick due at 1000
        // and drawn at 1003 is followed by 2000. If that one comes only at 3500, the missed ticks
        // are dropped and the next is due at 4500.
        next_tick_ms += 1000;
        if (next_tick_ms <= now)
            next_tick_ms = now + 1000;
        const run_status status = {summary.elapsed_ms, summary.workers, flop / seconds, best_pace, summary.checks,
                                   summary.failed,     load_cpus,       busy / seconds, pace};
        format_status(status_text, sizeof status_text, status);
        draw_status(status_text);
        redraw.store(false, std::memory_order_relaxed);
    } else if (redraw.exchange(false, std::memory_order_relaxed) && status_text[0] != '\0') {
        // The old text was blanked and the cursor has moved on to a fresh line, so there is
        // nothing left to pad over.
        status_length.store(0);
        draw_status(status_text);
    }
}

// Returns how much it wrote, so that the caller puts its own text right after it. The length shown
// is left as it is; watch_run resets it when it draws again.
size_t clear_status_line(char* text, size_t size)
{
    line_buffer line = start_line(text, size);
    if (!status_on)
        return 0;
    const int length = status_length.load();
    if (length == 0)
        return 0;
    append(line, "\r");
    for (int i = 0; i < length; ++i)
        append(line, " ");
    append(line, "\r");
    redraw.store(true, std::memory_order_relaxed);
    return line.length;
}

// Writes through write_error, since stdio may not be used in a signal handler. The buffer is
// static, so two overlapping calls would share it.
void write_run_summary()
{
    static char line[512];
    size_t length = clear_status_line(line, sizeof line);
    length += format_summary(line + length, sizeof line - length, collect_summary(read_clock_ms()));
    write_error(line, length);
}

size_t format_status(char* text, size_t size, const run_status& status)
{
    char flop[32], checks[32];
    const double rate = status.flop_per_second;
    if (rate >= 1e9)
        std::snprintf(flop, sizeof flop, "%.1f GFLOP/s", rate / 1e9);
    else
        std::snprintf(flop, sizeof flop, "%.1f MFLOP/s", rate / 1e6);
    if (status.checks >= 1000000)
        std::snprintf(checks, sizeof checks, "%.1f M checks", static_cast<double>(status.checks) / 1e6);
    else
        std::snprintf(checks, sizeof checks, "%llu checks", status.checks);
    // Rounded half up: twice the share and one more, halved.
    const double pace = status.load_target > 0 ? status.pace : rate;
    // A pace of 99.5 against a best of 100 gives 199, then 200 / 2 = 100; 99.4 gives 198, then 199
    // / 2 = 99. With no best yet the share is 100, which also avoids dividing by zero.
    const int share = status.best > 0 ? (static_cast<int>(200 * pace / status.best) + 1) / 2 : 100;
    line_buffer line = start_line(text, size + 1);
    append_elapsed(line, status.elapsed_ms);
    append(line, "  ");
    append_workers(line, status.workers);
    append(line, "  ");
    if (status.load_target > 0) {
        append(line, "load ");
        append_hundredths(line, status.load_used);
        append(line, " of ");
        append_hundredths(line, status.load_target);
        append(line, " CPU  ");
    }
    append(line, flop);
    append(line, "  ");
    append_decimal(line, static_cast<unsigned long long>(share));
    append(line, " % of best  ");
    append(line, checks);
    append(line, "  ");
    if (status.failed == 0) {
        append(line, "no wrong result");
    } else {
        append_decimal(line, status.failed);
        append(line, status.failed == 1 ? " wrong result" : " wrong results");
    }
    return line.length;
}

// Built from line_buffer appends alone, without snprintf, which a signal handler may not call.
size_t format_summary(char* text, size_t size, const run_summary& summary)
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
        // In nanoseconds like busy_ns: 5e9 busy over 10000 ms, or 1e10 ns, is 0.50 CPU.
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
        return end_line(line);
    }
    append_decimal(line, summary.failed);
    append(line, " failed, on ");
    if (summary.processor_count == 0) {
        append(line, "an unknown processor");
    } else {
        // Singular only when the one processor is the whole list; with others beyond it, it reads
        // "processors 5 and others".
        append(line, summary.processor_count == 1 && !summary.more_processors ? "processor " : "processors ");
        for (int i = 0; i < summary.processor_count; ++i) {
            if (i > 0)
                append(line, ", ");
            append_decimal(line, static_cast<unsigned long long>(summary.processors[i]));
        }
        if (summary.more_processors)
            append(line, " and others");
    }
    return end_line(line);
}
