#include "report/record_layout.h"

#include <cstdlib>

#include "common/json_text.h"
#include "common/line_buffer.h"
#include "common/utc_date.h"
#include "report/machine_text.h"
#include "report/processor_verdict.h"
#include "report/run_lines.h"

namespace {

// A share in ten-thousandths as a JSON number: 0.4, 0.1225, 1.
void append_fraction(line_buffer& line, long long ten_thousandths)
{
    append_decimal(line, static_cast<unsigned long long>(ten_thousandths / 10000));
    long long rest = ten_thousandths % 10000;
    if (rest == 0)
        return;
    char digits[6] = {'.', '0', '0', '0', '0', '\0'};
    for (int at = 4; at >= 1; --at, rest /= 10)
        digits[at] = static_cast<char>('0' + rest % 10);
    for (int at = 4; digits[at] == '0'; --at)
        digits[at] = '\0';
    append(line, digits);
}

// Each check that takes a share of the workers' time, in the table's
// order: its share as the run asked it (--kinds', or its row's own) and as
// its turns took it.
void append_shares(line_buffer& line, const settled_run& settled, const run_reading& run)
{
    append(line, "[");
    for (int check = 0, first = 1; check < most_checks; ++check) {
        if (settled.shares[check] == 0)
            continue;
        append(line, first ? "{\"check\":" : ",{\"check\":");
        append_json_string(line, settled.check_names && settled.check_names[check] ? settled.check_names[check] : "");
        append_key(line, "asked");
        append_fraction(line, settled.shares[check]);
        append_key(line, "measured");
        // Rounded half up.
        const double measured = measure_share(run.turn_ns, check) * 10000;
        const auto whole = static_cast<long long>(measured);
        append_fraction(line, measured - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole);
        append(line, "}");
        first = 0;
    }
    append(line, "]");
}

// Writes neither brace nor comma before its first key, so the caller must have opened the object,
// and must add a comma itself if another field came before.
void append_processor_fields(line_buffer& line, processor_number processor)
{
    append(line, "\"processor\":");
    append_count(line, processor.number);
    append_key(line, "group");
    append_count(line, processor.group);
}

// kHz as whole MHz, rounded.
void append_mhz(line_buffer& line, long long khz)
{
    // Adding half a MHz first makes the division round to the nearest: 3,187,600 kHz gives 3188.
    // This holds for clocks of zero or more.
    append_count(line, (khz + 500) / 1000);
}

// A processor's clock over the run, or null where it was never measured.
void append_clocks(line_buffer& line, const processor_count& count)
{
    // The clock fields hold 0 when nothing was measured, and null keeps that from looking like a
    // clock of 0 MHz.
    if (count.clock_samples == 0) {
        append(line, "null");
        return;
    }
    append(line, "{\"least\":");
    append_mhz(line, count.clock_least);
    append_key(line, "mean");
    append_mhz(line, find_mean_clock(count));
    append_key(line, "most");
    append_mhz(line, count.clock_most);
    append(line, "}");
}

// Each package's temperature and power, where the system tells them.
void append_packages(line_buffer& line, const machine_reading& machine)
{
    append_key(line, "packages");
    append(line, "[");
    for (int i = 0; i < machine.count; ++i) {
        const package_reading& package = machine.packages[i];
        append(line, i > 0 ? ",{\"package\":" : "{\"package\":");
        append_count(line, package.package);
        append_key(line, "temperature_c");
        // The flag decides, not the figure, because 0 degrees is a possible reading. The figures
        // are not looked at when the flag is unset.
        if (package.has_temperature) {
            append(line, "{\"hottest\":");
            append_tenths_of_thousandths(line, package.hottest_mc);
            append_key(line, "last");
            append_tenths_of_thousandths(line, package.last_mc);
            append(line, "}");
        } else {
            append(line, "null");
        }
        append_key(line, "power_w");
        if (package.has_power) {
            // The power over the last second is in the reading too, but the record takes just the
            // mean and the most.
            append(line, "{\"mean\":");
            append_tenths_of_thousandths(line, package.mean_mw);
            append_key(line, "most");
            append_tenths_of_thousandths(line, package.most_mw);
            append(line, "}");
        } else {
            append(line, "null");
        }
        append(line, "}");
    }
    append(line, "]");
}

// The run's kinds: float alone for the default chain.
int count_run_kinds(const record_facts& facts)
{
    // An empty list still counts as one kind, so the loops over kinds run once and the record's
    // list of kinds is not empty.
    return facts.kinds.count > 0 ? facts.kinds.count : 1;
}
// `i` must be below count_run_kinds. With an empty list the index goes unused, so stretches is not
// read.
value_kind find_run_kind(const record_facts& facts, int i)
{
    return facts.kinds.count > 0 ? facts.kinds.stretches[i]->kind : default_kind;
}

// The processor's figures, each by its entry of the table: a count, or
// each check's count by the check's name, for the checks the run has:
// {"float":12,"copy":3}.
void append_figures(line_buffer& line, const processor_reading& reading, const processor_count& count)
{
    for (const figure_entry& entry : figure_table) {
        append_key(line, entry.key);
        if (entry.shape == figure_one) {
            append_decimal(line, read_figure(count, entry));
            continue;
        }
        append(line, "{");
        for (int check = 0, listed = 0; check < most_checks && reading.check_names; ++check) {
            if (reading.check_names[check] == nullptr)
                continue;
            if (listed++ > 0)
                append(line, ",");
            append_json_string(line, reading.check_names[check]);
            append(line, ":");
            append_decimal(line, read_figure(count, entry, check));
        }
        append(line, "}");
    }
}

// Each kind's stretch: [{"kind":"float","chains":30,"lanes":16},...].
void append_kinds(line_buffer& line, const record_facts& facts)
{
    append_key(line, "kinds");
    append(line, "[");
    for (int i = 0; i < count_run_kinds(facts); ++i) {
        append(line, i > 0 ? ",{\"kind\":" : "{\"kind\":");
        append_json_string(line, kind_table[find_run_kind(facts, i)].name);
        append_key(line, "chains");
        // A listed kind brings its own chains and lanes. The default chain has no entry in the
        // list, so its figures come from the facts, the same ones that "mode" gives beside this
        // list.
        append_count(line, facts.kinds.count > 0 ? facts.kinds.stretches[i]->chains : facts.chains);
        append_key(line, "lanes");
        append_count(line, facts.kinds.count > 0 ? facts.kinds.stretches[i]->lanes : facts.lanes);
        append(line, "}");
    }
    append(line, "]");
}

// Milliseconds between two readings of read_clock_ms's clock as seconds,
// or null where the first of them is none (0).
void append_seconds_since(line_buffer& line, long long from_ms, long long to_ms)
{
    if (from_ms <= 0 || to_ms <= 0)
        append(line, "null");
    else
        append_seconds(line, to_ms - from_ms);
}

// Each check that failed on the processor: how often, when it first did
// (into the run, and into the processor's checks), and its retests.
void append_failures(line_buffer& line, const processor_reading& reading, const processor_count& count)
{
    append(line, "[");
    for (int check = 0, listed = 0; check < most_checks; ++check) {
        if (count.check_failed[check] == 0)
            continue;
        append(line, listed++ > 0 ? ",{\"check\":" : "{\"check\":");
        if (reading.check_names && reading.check_names[check])
            append_json_string(line, reading.check_names[check]);
        else
            append(line, "null");
        append_key(line, "failed");
        append_decimal(line, count.check_failed[check]);
        append_key(line, "first_seconds");
        append_seconds_since(line, reading.started_ms, count.first_failure_ms[check]);
        append_key(line, "first_screened_seconds");
        append_seconds_since(line, count.first_check_ms, count.first_failure_ms[check]);
        append_key(line, "retests");
        append_decimal(line, count.retests[check]);
        append_key(line, "retests_failed");
        append_decimal(line, count.retests_failed[check]);
        append(line, "}");
    }
    append(line, "]");
}

// What the system counted of the processor's machine checks as the run
// began and at its end, by kind, each null where it does not count them;
// null where it counts none.
void append_machine_check_counts(line_buffer& line, const processor_count& count)
{
    bool any = false;
    for (int kind = 0; kind < machine_check_kinds; ++kind)
        any = any || count.machine_checks_start[kind] >= 0;
    if (!any) {
        append(line, "null");
        return;
    }
    append(line, "{");
    for (int kind = 0; kind < machine_check_kinds; ++kind) {
        if (kind > 0)
            append(line, ",");
        append_json_string(line, machine_check_keys[kind]);
        append(line, ":");
        if (count.machine_checks_start[kind] < 0) {
            append(line, "null");
            continue;
        }
        append(line, "{\"start\":");
        append_count(line, count.machine_checks_start[kind]);
        append_key(line, "end");
        append_count(line, count.machine_checks_now[kind]);
        append(line, "}");
    }
    append(line, "}");
}

// How often the processor went offline during the run, when first, for how
// long in all, and whether it still was at the end; each null where the
// system never told whether it was online.
void append_offline_times(line_buffer& line, const processor_reading& reading, const processor_count& count)
{
    const bool told = count.presence_told != 0;
    append_key(line, "offline_times");
    append_count(line, told ? count.offline_times : -1);
    append_key(line, "first_offline_seconds");
    append_seconds_since(line, reading.started_ms, count.first_offline_ms);
    append_key(line, "offline_seconds");
    if (told)
        append_seconds(line, count.offline_ms);
    else
        append(line, "null");
    append_key(line, "offline_at_end");
    append(line, !told ? "null" : count.offline_now != 0 ? "true" : "false");
}

// The processor's verdict and what it rests on.
void append_verdict(line_buffer& line, const processor_reading& reading, const processor_count& count)
{
    append_key(line, "verdict");
    append_json_string(line, verdict_words[judge_processor(count)]);
    append_key(line, "offline");
    append(line, went_offline(count) ? "true" : "false");
    append_offline_times(line, reading, count);
    append_key(line, "first_check_seconds");
    append_seconds_since(line, reading.started_ms, count.first_check_ms);
    append_key(line, "screened_seconds");
    if (count.first_check_ms > 0)
        append_seconds(line, find_screened_ms(count));
    else
        append(line, "null");
    append_key(line, "failures");
    append_failures(line, reading, count);
    append_key(line, "retests");
    append_decimal(line, sum_retests(count));
    append_key(line, "retests_failed");
    append_decimal(line, sum_retests_failed(count));
    append_key(line, "reproduced");
    const int reproduced = find_reproduction(count);
    append(line, reproduced < 0 ? "null" : reproduced > 0 ? "true" : "false");
}

void append_processors(line_buffer& line, const processor_reading& reading, const record_facts& facts)
{
    append_key(line, "processors");
    append(line, "[");
    const processor_places& set = reading.set;
    for (int i = 0; i < set.count; ++i) {
        const processor_place& place = set.places[i];
        append(line, i > 0 ? ",{" : "{");
        append_processor_fields(line, place.processor);
        append_key(line, "package");
        append_count(line, place.package);
        append_key(line, "core");
        append_count(line, place.core);
        append_key(line, "thread");
        append_count(line, place.thread);
        append_figures(line, reading, reading.counts[i]);
        append_key(line, "clock_mhz");
        append_clocks(line, reading.counts[i]);
        append_key(line, "throttle_count");
        append_count(line, reading.counts[i].throttled);
        append_key(line, "machine_checks");
        append_machine_check_counts(line, reading.counts[i]);
        append_verdict(line, reading, reading.counts[i]);
        append_key(line, "microcode");
        append_text_or_null(line, facts.identities ? facts.identities[i].microcode : "");
        append_key(line, "ppin");
        append_text_or_null(line, facts.identities ? facts.identities[i].ppin : "");
        append(line, "}");
    }
    append(line, "]");
    append_key(line, "outside_processors");
    const processor_count outside = set.count > 0 ? reading.counts[set.count] : processor_count{};
    append(line, "{\"checks\":");
    append_decimal(line, outside.checks);
    append_key(line, "failed_checks");
    append_decimal(line, outside.failed);
    append(line, "}");
}

// A part's wrong values, kept and not: its "wrong_results" and
// "wrong_results_not_kept", the first keys of an object where `first`.
void append_kept_values(line_buffer& line, const part_reading& reading, const processor_places& set, bool first)
{
    append(line, first ? "\"wrong_results\":[" : ",\"wrong_results\":[");
    for (int i = 0; i < reading.kept_count; ++i) {
        if (i > 0)
            append(line, ",");
        append_kept_value(line, reading.kept[i], set);
    }
    append(line, "]");
    append_key(line, "wrong_results_not_kept");
    append_decimal(line, reading.not_kept);
}

// Each check's part: the record's own wrong values for the part without a
// key, an object of its fields and its wrong values for the others, null
// where none of its checks ran.
void append_parts(line_buffer& line, const record_facts& facts, const record_end& end)
{
    for (int i = 0; i < facts.part_count; ++i) {
        const record_part& part = *facts.parts[i].part;
        part_reading reading = end.parts[i];
        reading.processors = &end.run.processors;
        reading.facts = part.facts;
        if (part.key == nullptr) {
            append_kept_values(line, reading, end.run.processors.set, false);
            continue;
        }
        append_key(line, part.key);
        if (!facts.parts[i].ran) {
            append(line, "null");
            continue;
        }
        append(line, "{");
        const size_t opened = line.length;
        if (part.append)
            part.append(line, reading);
        // The wrong values follow the part's fields, or open it.
        append_kept_values(line, reading, end.run.processors.set, line.length == opened);
        append(line, "}");
    }
}

// The checks asked for by "all" that could not run here, and why.
void append_left_out(line_buffer& line, const record_facts& facts)
{
    append_key(line, "left_out");
    append(line, "[");
    for (int i = 0; i < facts.left_out_count; ++i) {
        append(line, i > 0 ? ",{\"check\":" : "{\"check\":");
        append_json_string(line, facts.left_out[i].name);
        append_key(line, "why");
        append_json_string(line, facts.left_out[i].why);
        append(line, "}");
    }
    append(line, "]");
}

}  // namespace

size_t format_record(char* text, size_t size, const record_facts& facts, const record_end& end)
{
    line_buffer line = start_line(text, size);
    append(line, "{\"record\":");
    append_decimal(line, record_version);
    append_key(line, "vecload");
    append_json_string(line, facts.settled->version);
    append_key(line, "command");
    append(line, "[");
    for (int i = 0; i < facts.argc; ++i) {
        if (i > 0)
            append(line, ",");
        append_json_string(line, facts.argv[i]);
    }
    append(line, "]");
    append_key(line, "start");
    char start[24];
    format_utc(facts.settled->start_utc, start);
    append_json_string(line, start);
    append_key(line, "seconds");
    append_seconds(line, end.run.elapsed_ms);
    append_key(line, "mode");
    append(line, facts.full ? "{\"full\":true" : "{\"full\":false");
    append_key(line, "unit");
    append_json_string(line, facts.unit);
    append_key(line, "chains");
    append_count(line, facts.chains);
    append_key(line, "lanes");
    append_count(line, facts.lanes);
    append_kinds(line, facts);
    append(line, "}");
    append_key(line, "workers");
    append_count(line, facts.settled->workers);
    append_key(line, "pinned");
    append(line, facts.pinned ? "true" : "false");
    append_key(line, "each_seconds");
    if (facts.settled->each_ms > 0)
        append_seconds(line, facts.settled->each_ms);
    else
        append(line, "null");
    append_key(line, "load_cpus");
    if (facts.settled->load_cpus > 0)
        append_hundredths(line, facts.settled->load_cpus);
    else
        append(line, "null");
    append_key(line, "seed");
    append_bits(line, facts.settled->seed, 16);
    append_key(line, "retests");
    append_count(line, facts.settled->retests);
    append_key(line, "shares");
    append_shares(line, *facts.settled, end.run);
    append_key(line, "machine");
    append(line, "{\"model\":");
    append_text_or_null(line, facts.model.model);
    append_key(line, "microcode");
    append_text_or_null(line, facts.model.microcode);
    append_key(line, "host");
    append_text_or_null(line, facts.name.host);
    append_key(line, "kernel");
    append_text_or_null(line, facts.name.kernel);
    append_key(line, "virtual");
    append(line, !facts.hypervisor.known ? "null" : facts.hypervisor.present ? "true" : "false");
    append_key(line, "hypervisor");
    if (facts.hypervisor.present) {
        append(line, "{\"signature\":");
        append_text_or_null(line, facts.hypervisor.signature);
        append_key(line, "name");
        append_text_or_null(line, name_hypervisor(facts.hypervisor.signature));
        append(line, "}");
    } else {
        append(line, "null");
    }
    append(line, "}");
    append_processors(line, end.run.processors, facts);
    append_packages(line, end.run.machine);
    append_key(line, "checks");
    append_decimal(line, end.run.checks);
    append_key(line, "failed_checks");
    append_decimal(line, end.run.failed);
    append_key(line, "verdict");
    append(line, end.run.failed > 0 ? "\"failed\"" : end.stopped ? "\"stopped\"" : "\"passed\"");
    append_key(line, "exit_status");
    // As the system gives it to a parent: Windows' are 32 bits unsigned.
    append_decimal(line, static_cast<std::uint32_t>(end.exit_status));
    append_left_out(line, facts);
    append_parts(line, facts, end);
    append(line, "}");
    return end_line(line);
}

size_t size_record_processors(int processors, const char* const* check_names)
{
    // Measured: a record of no processor, and what one adds at its widest,
    // its microcode and PPIN each escaped at their longest (and for the
    // verdict not written, some room).
    // A room of its own, taken and given back: the program takes nothing
    // of the C++ library at run time (no operator new, no exceptions).
    enum { room_size = 1 << 17 };
    const auto count = static_cast<size_t>(processors > 0 ? processors : 0);
    char* const room = static_cast<char*>(std::malloc(room_size));
    if (room == nullptr)
        return 16384 * count;  // unmeasured: more than any needs
    const processor_count counts[2] = {make_widest_count(), make_widest_count()};
    settled_run settled = {};
    settled.version = "";
    record_facts facts = {};
    facts.settled = &settled;
    facts.unit = "";
    record_end end = {};
    end.run.processors = {{nullptr, 0}, counts, 1, check_names};
    const size_t none = format_record(room, room_size, facts, end);
    end.run.processors.set = {&widest_place, 1};
    const size_t each = format_record(room, room_size, facts, end) - none + 6 * sizeof(processor_identity) + 64;
    std::free(room);
    return each * count;
}
