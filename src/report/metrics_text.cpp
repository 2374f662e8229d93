/*
 * Writes one reading of the run as Prometheus text, and works out beforehand how large a buffer
 * that text needs. The formatter goes family by family: a header first, then the samples of that
 * family, with all text going through a single line_buffer. Samples by processor pair the set's
 * places with the counts at the same positions, and the count kept past the set gets no sample.
 * The sizing runs the same formatter on made-up widest readings, so a family added to the
 * formatter is measured too.
 */
#include "report/metrics_text.h"

#include <cstdlib>

#include "common/json_text.h"
#include "common/line_buffer.h"
#include "common/number_text.h"
#include "report/processor_verdict.h"

namespace {

// Opens a family. The format wants all samples of a family together under its header, so callers
// write this once and then loop over processors, not the other way round. `help` goes out as it
// is, so it must hold no line break or backslash, which the format would need escaped.
void append_family(line_buffer& line, const char* name, const char* type, const char* help)
{
    append(line, "# HELP ");
    append(line, name);
    append(line, " ");
    append(line, help);
    append(line, "\n# TYPE ");
    append(line, name);
    append(line, " ");
    append(line, type);
    append(line, "\n");
}

// Needed for values that can be below zero, such as a place's numbers or a start time, since
// append_decimal is given unsigned numbers here.
void append_signed(line_buffer& line, long long number)
{
    if (number < 0)
        append(line, "-");
    append_decimal(line, static_cast<unsigned long long>(number < 0 ? -number : number));
}

// A processor's labels: processor="3",package="0",core="3".
void append_processor_labels(line_buffer& line, const processor_place& place)
{
    // The brace is left open so that the caller can add a label of its own (check, verdict or
    // kind) before it closes the set and writes the value.
    append(line, "{processor=\"");
    append_signed(line, place.processor.number);
    // A negative group means there is none to tell, and the label is then left out rather than
    // written as "-1".
    if (place.processor.group >= 0) {
        append(line, "\",group=\"");
        append_signed(line, place.processor.group);
    }
    append(line, "\",package=\"");
    append_signed(line, place.package);
    append(line, "\",core=\"");
    append_signed(line, place.core);
    append(line, "\"");
}

// A sample of a processor's: its family, its labels and its value.
void append_sample(line_buffer& line, const char* name, const processor_place& place, const char* check,
                   unsigned long long value)
{
    append(line, name);
    append_processor_labels(line, place);
    // A null `check` gives a sample without that label, as the figures with one count for each
    // processor need.
    if (check) {
        append(line, ",check=\"");
        append(line, check);
        append(line, "\"");
    }
    append(line, "} ");
    append_decimal(line, value);
    append(line, "\n");
}

// The figures of the processors' table that have a metric, each a counter:
// a sample of every processor of the set, and of each check the run has
// for a figure by check.
void append_table_figures(line_buffer& line, const processor_reading& reading)
{
    for (const figure_entry& entry : figure_table) {
        // Entries without a metric are for the record alone and get no header here either.
        if (entry.metric == nullptr)
            continue;
        append_family(line, entry.metric, "counter", entry.help);
        for (int i = 0; i < reading.set.count; ++i) {
            // The shape decides how many samples a processor gets: one, or one for each named row
            // of checks.
            if (entry.shape == figure_one) {
                append_sample(line, entry.metric, reading.set.places[i], nullptr,
                              read_figure(reading.counts[i], entry));
                continue;
            }
            // Without a table of names, or for a row whose name is null, no sample is written, so
            // a family by check may consist of its header alone. The row number picks both the
            // name and the count, so the two must keep the same order.
            for (int check = 0; check < most_checks && reading.check_names; ++check)
                if (reading.check_names[check])
                    append_sample(line, entry.metric, reading.set.places[i], reading.check_names[check],
                                  read_figure(reading.counts[i], entry, check));
        }
    }
}

// The figures of each processor made from its count beyond the table's:
// their name, type and help, and their value, or false where it has none.
struct processor_series {
    const char* name;
    const char* type;
    const char* help;
    // A plain function pointer, which the lambdas below convert to because they capture nothing.
    // On false the sample is left out, whatever was stored in `value`.
    bool (*value)(const processor_count& count, unsigned long long* value);
};

// Each entry becomes a family of its own, in this order. A new figure that can be computed from a
// processor_count needs only an entry here.
const processor_series processor_series_made[] = {
    {"vecload_retests_total", "counter", "Retests of failed checks made on the processor, with the same values.",
     [](const processor_count& count, unsigned long long* value) {
         *value = sum_retests(count);
         return true;
     }},
    {"vecload_retests_failed_total", "counter", "Retests that failed again on the processor.",
     [](const processor_count& count, unsigned long long* value) {
         *value = sum_retests_failed(count);
         return true;
     }},
    {"vecload_clock_hertz", "gauge", "The processor's clock as the load last measured it, where it has.",
     [](const processor_count& count, unsigned long long* value) {
         *value = static_cast<unsigned long long>(count.clock_last) * 1000;
         // The clock is kept in kHz and written in Hz: 3190000 becomes 3190000000. A clock of 0
         // means none was measured, so the processor gets no sample instead of a misleading 0.
         return count.clock_last > 0;
     }},
};

// A figure's family and its sample of every processor of the set that has one.
void append_per_processor(line_buffer& line, const processor_reading& reading, const processor_series& series)
{
    append_family(line, series.name, series.type, series.help);
    for (int i = 0; i < reading.set.count; ++i) {
        unsigned long long number = 0;
        // A processor without a value is skipped, but the family's header has already been written
        // and stays.
        if (series.value(reading.counts[i], &number))
            append_sample(line, series.name, reading.set.places[i], nullptr, number);
    }
}

// A figure of the run, one sample.
void append_run_figure(line_buffer& line, const char* name, const char* type, const char* help,
                       unsigned long long value)
{
    append_family(line, name, type, help);
    append(line, name);
    append(line, " ");
    append_decimal(line, value);
    append(line, "\n");
}

// Every processor gets a sample for each verdict, not only for its own, so that when its verdict
// changes the old series drops to 0 instead of vanishing. A processor judged as failed has 1 at
// "failed" and 0 at the rest.
void append_verdict_metrics(line_buffer& line, const processor_reading& reading)
{
    append_family(line, "vecload_verdict", "gauge",
                  "The processor's verdict so far: 1 for the one it has (passed, failed, not screened, "
                  "unsettled), 0 for the others.");
    for (int i = 0; i < reading.set.count; ++i) {
        const processor_verdict verdict = judge_processor(reading.counts[i]);
        for (int v = 0; v < verdict_count; ++v) {
            append(line, "vecload_verdict");
            append_processor_labels(line, reading.set.places[i]);
            append(line, ",verdict=\"");
            // This one label is spelled out here with an underscore; the others are taken from
            // verdict_words as they stand.
            append(line, v == verdict_not_screened ? "not_screened" : verdict_words[v]);
            append(line, v == verdict ? "\"} 1\n" : "\"} 0\n");
        }
    }
}

void append_machine_check_metrics(line_buffer& line, const processor_reading& reading)
{
    append_family(line, "vecload_machine_checks_total", "counter",
                  "Machine checks the system counted on the processor during the run, by kind: exceptions, "
                  "corrected errors over the threshold, deferred errors.");
    for (int i = 0; i < reading.set.count; ++i)
        for (int kind = 0; kind < machine_check_kinds; ++kind) {
            const processor_count& count = reading.counts[i];
            // Left out where the system did not count at the start (-1), or where the count now is
            // below it, which also covers a count of -1 now. The difference is therefore never
            // negative when it is cast to unsigned: 5 at the start and 7 now give 2.
            if (count.machine_checks_start[kind] < 0 ||
                count.machine_checks_now[kind] < count.machine_checks_start[kind])
                continue;
            append(line, "vecload_machine_checks_total");
            append_processor_labels(line, reading.set.places[i]);
            append(line, ",kind=\"");
            append(line, machine_check_keys[kind]);
            append(line, "\"} ");
            append_decimal(line, static_cast<unsigned long long>(count.machine_checks_now[kind] -
                                                                 count.machine_checks_start[kind]));
            append(line, "\n");
        }
}

// Takes the last reading, not the hottest of the run, since a gauge tells the present state.
// Packages without a temperature are skipped.
void append_temperatures(line_buffer& line, const machine_reading& machine)
{
    append_family(line, "vecload_temperature_celsius", "gauge",
                  "The hottest of the package's processor sensors at the last reading; package \"machine\" where "
                  "the sensors tell no package.");
    for (int i = 0; i < machine.count; ++i) {
        const package_reading& package = machine.packages[i];
        if (!package.has_temperature)
            continue;
        append(line, "vecload_temperature_celsius{package=\"");
        if (package.package < 0)
            append(line, "machine");
        else
            append_decimal(line, static_cast<unsigned long long>(package.package));
        append(line, "\"} ");
        append_tenths_of_thousandths(line, package.last_mc);
        append(line, "\n");
    }
}

}  // namespace

// Call this ahead of time, not from a signal handler: malloc is not async-signal-safe, though the
// formatter is. `check_names` must be those of the later readings, as the names' lengths and
// number decide the size of the samples by check.
size_t size_metrics(int processors, int packages, const char* const* check_names)
{
    // Measured: the text of no processor and no package, and what one of
    // each adds at its widest (and for the verdict not written, some room).
    // A room of its own, taken and given back: the program takes nothing
    // of the C++ library at run time (no operator new, no exceptions).
    enum { room_size = 1 << 17 };
    // Negative numbers count as none, so that the cast to size_t cannot make them huge.
    const size_t places =
        static_cast<size_t>(processors > 0 ? processors : 0) + static_cast<size_t>(packages > 0 ? packages : 0);
    char* const room = static_cast<char*>(std::malloc(room_size));
    if (room == nullptr)
        return room_size + 8192 * places;  // unmeasured: more than any needs
    // Two counts, because a processor_reading holds one past its set: the second pass has a set of
    // one.
    const processor_count counts[2] = {make_widest_count(), make_widest_count()};
    package_reading package = {};
    package.package = 2147483647;
    package.has_temperature = true;
    package.last_mc = -static_cast<long long>(~0ULL >> 2);
    settled_run settled = {};
    settled.version = "";
    settled.seed = ~0ULL;
    settled.start_utc = -static_cast<long long>(~0ULL >> 2);
    metrics_reading reading = {&settled, true, {}};
    // The first pass has no processor and no package, so it measures the headers and the run's own
    // figures.
    reading.run.processors = {{nullptr, 0}, counts, 0, check_names};
    const size_t none = format_metrics(room, room_size, reading);
    reading.run.processors.set = {&widest_place, 1};
    reading.run.machine = {&package, 1};
    // Overwrites the first text, as only the lengths matter. Both texts must fit in room_size: one
    // cut short would be measured too small.
    const size_t one = format_metrics(room, room_size, reading);
    std::free(room);
    // Holds one processor and one package together, yet is taken once for each of either. For 64
    // processors and 2 packages it counts 66 times, which errs on the large side. The 1024 bytes
    // added to the fixed part leave room for the run's checks, failures and elapsed time, which
    // are not set to their widest here.
    const size_t each = one - none + 64;
    return none + 1024 + each * places;
}

size_t format_metrics(char* text, size_t size, const metrics_reading& reading)
{
    line_buffer line = start_line(text, size);
    append_family(line, "vecload_info", "gauge",
                  "The vecload that writes these, and the seed its checks started from.");
    append(line, "vecload_info{version=\"");
    append(line, reading.settled->version);
    // The seed is a label, not a sample's value, because Prometheus keeps values as doubles, which
    // cannot hold every 64-bit number exactly. The sample itself is a constant 1.
    append(line, "\",seed=\"0x");
    append_hex(line, reading.settled->seed, 16);
    append(line, "\"} 1\n");
    append_family(line, "vecload_start_time_seconds", "gauge", "When the run began, in seconds since 1970 (UTC).");
    append(line, "vecload_start_time_seconds ");
    append_signed(line, reading.settled->start_utc);
    append(line, "\n");
    append_family(line, "vecload_run_seconds", "gauge", "How long the run has lasted.");
    append(line, "vecload_run_seconds ");
    append_seconds(line, reading.run.elapsed_ms);
    append(line, "\n");
    append_run_figure(line, "vecload_running", "gauge", "1 while the run goes on, 0 once it has ended.",
                      reading.running ? 1 : 0);
    // The run's own, where the system tells no processors too.
    append_run_figure(line, "vecload_run_checks_total", "counter", "Checks made in the run, on every processor.",
                      reading.run.checks);
    append_run_figure(line, "vecload_run_failed_checks_total", "counter",
                      "Checks of the run that found a wrong result.", reading.run.failed);
    append_table_figures(line, reading.run.processors);
    for (const processor_series& series : processor_series_made)
        append_per_processor(line, reading.run.processors, series);
    append_verdict_metrics(line, reading.run.processors);
    append_temperatures(line, reading.run.machine);
    append_machine_check_metrics(line, reading.run.processors);
    return line.length;
}
