/*
 * Writes a whole run as one JSON object on a single line. format_record lays down the top-level
 * keys in a fixed order and calls the helpers for the nested parts, all of them appending to the
 * same line_buffer, so the order of calls is the order in the record. The first key of an object
 * is written out by hand and append_key is used for the later ones. What is unknown or did not run
 * is mostly written as null, so that the key stays in place. Processors are held as positions in
 * the reading's set, and their counts are read at the same positions.
 */
#include "report/record_layout.h"

#include "common/json_text.h"
#include "common/line_buffer.h"
#include "common/utc_date.h"

namespace {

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

// A processor's checks of each of the run's kinds: {"float":12,"int32":11}.
void append_kind_checks(line_buffer& line, const record_facts& facts, const processor_count& count)
{
    append(line, "{");
    for (int i = 0; i < count_run_kinds(facts); ++i) {
        const value_kind kind = find_run_kind(facts, i);
        if (i > 0)
            append(line, ",");
        append_json_string(line, kind_table[kind].name);
        append(line, ":");
        // Indexed by the kind itself and not by `i`: the run's list can hold fewer kinds than the
        // table, or hold them in another order.
        append_decimal(line, count.kind_checks[kind]);
    }
    append(line, "}");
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

// Writes an object for each place in the set, with counts[i] belonging to places[i], then a
// separate one for checks made on processors outside the set. The latter has just the checks and
// the failures, as there is no place to describe.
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
        append_key(line, "checks");
        append_decimal(line, reading.counts[i].checks);
        append_key(line, "kind_checks");
        append_kind_checks(line, facts, reading.counts[i]);
        append_key(line, "failed_checks");
        append_decimal(line, reading.counts[i].failed);
        append_key(line, "coherence_checks");
        append_decimal(line, reading.counts[i].coherence_checks);
        append_key(line, "updates_seen");
        append_decimal(line, reading.counts[i].coherence_updates);
        append_key(line, "shared_read_wrong");
        append_decimal(line, reading.counts[i].coherence_read_wrong);
        append_key(line, "shared_written_wrong");
        append_decimal(line, reading.counts[i].coherence_written_wrong);
        append_key(line, "copy_checks");
        append_decimal(line, reading.counts[i].copy_checks);
        append_key(line, "copy_bytes");
        append_decimal(line, reading.counts[i].copy_bytes);
        append_key(line, "copy_wrong");
        append_decimal(line, reading.counts[i].copy_wrong);
        append_key(line, "clock_mhz");
        append_clocks(line, reading.counts[i]);
        append_key(line, "throttle_count");
        // Signed, with -1 where the system does not count throttling, so it goes through
        // append_count like the place fields and not through append_decimal like the tallies.
        append_count(line, reading.counts[i].throttled);
        append(line, "}");
    }
    append(line, "]");
    append_key(line, "outside_processors");
    // The entry one past the set. With an empty set the counts are not touched, as the pointer may
    // be null then, and zeros are written instead.
    const processor_count outside = set.count > 0 ? reading.counts[set.count] : processor_count{};
    append(line, "{\"checks\":");
    append_decimal(line, outside.checks);
    append_key(line, "failed_checks");
    append_decimal(line, outside.failed);
    append(line, "}");
}

// A wrong result's processor clock and temperature then, each null where
// unknown.
void append_machine_then(line_buffer& line, long long clock_khz, bool has_temperature, long long millicelsius)
{
    append_key(line, "clock_mhz");
    // A clock of 0 stands for unknown, so the figure is its own flag. A temperature can truly be 0
    // or below, hence the separate flag for it further down.
    if (clock_khz > 0)
        append_mhz(line, clock_khz);
    else
        append(line, "null");
    append_key(line, "temperature_c");
    if (has_temperature)
        append_tenths_of_thousandths(line, millicelsius);
    else
        append(line, "null");
}

// Lists the kept wrong results of the arithmetic checks, in the order they are held in `end`, and
// then how many were not kept, so that a reader can tell a full list from a shortened one.
void append_wrong_lanes(line_buffer& line, const record_end& end)
{
    append_key(line, "wrong_results");
    append(line, "[");
    for (int i = 0; i < end.lane_count; ++i) {
        const kept_wrong_lane& lane = end.lanes[i];
        append(line, i > 0 ? ",{" : "{");
        append(line, "\"seconds\":");
        append_seconds(line, lane.elapsed_ms);
        append(line, ",");
        append_processor_fields(line, lane.checked);
        append_key(line, "began_on");
        // Where the stretch began, as a bare number; the group written above belongs to the
        // processor that checked it.
        append_count(line, lane.began.number);
        append_key(line, "kind");
        append_json_string(line, kind_table[lane.kind].name);
        append_key(line, "chain");
        append_count(line, lane.chain);
        append_key(line, "lane");
        append_count(line, lane.lane);
        append_key(line, "value");
        // Goes in as it stands, without quotes or escaping, unlike the strings around it. The text
        // in lane.value, and in lane.due below, must therefore already be a valid JSON value.
        append(line, lane.value);
        append_key(line, "value_bits");
        // Two hex digits for each byte, so the width follows the kind: a lane of 4 bytes gets 8
        // digits, one of 8 bytes gets 16.
        append_bits(line, lane.value_bits, 2 * find_lane_bytes(lane.kind));
        append_key(line, "due");
        append(line, lane.due);
        append_key(line, "due_bits");
        append_bits(line, lane.due_bits, 2 * find_lane_bytes(lane.kind));
        append_machine_then(line, lane.clock_khz, lane.has_temperature, lane.millicelsius);
        append(line, "}");
    }
    append(line, "]");
    append_key(line, "wrong_results_not_kept");
    append_decimal(line, end.lanes_not_kept);
}

// A processor of the set by its position, as a number; null where none.
void append_position(line_buffer& line, const processor_places& set, int position)
{
    // Turns a position into the system's number, which need not be the same. The range check also
    // catches the -1 that stands for no known processor, before it can be used as an index.
    if (position >= 0 && position < set.count)
        append_count(line, set.places[position].processor.number);
    else
        append(line, "null");
}

// The start and the end of a kept wrong shared value or copied word: when
// into the run, where it was read, and the 64 bits found and due, with
// the processor's clock and temperature then.
void begin_kept_wrong(line_buffer& line, int index, long long elapsed_ms, processor_number processor)
{
    // Leaves the object open, so that the caller can add the fields of its own check.
    // end_kept_wrong must follow, since it writes the closing brace.
    append(line, index > 0 ? ",{" : "{");
    append(line, "\"seconds\":");
    append_seconds(line, elapsed_ms);
    append(line, ",");
    append_processor_fields(line, processor);
}

void end_kept_wrong(line_buffer& line, std::uint64_t found, std::uint64_t due, long long clock_khz,
                    bool has_temperature, long long millicelsius)
{
    append_key(line, "value_bits");
    // Always 16 digits, as shared values and copied words are 64 bits wide, whereas the width of a
    // lane depends on its kind.
    append_bits(line, found, 16);
    append_key(line, "due_bits");
    append_bits(line, due, 16);
    append_machine_then(line, clock_khz, has_temperature, millicelsius);
    append(line, "}");
}

void append_shared_wrongs(line_buffer& line, const record_end& end)
{
    const processor_places& set = end.processors.set;
    append_key(line, "wrong_results");
    append(line, "[");
    for (int i = 0; i < end.shared_count; ++i) {
        const coherence_wrong& wrong = end.shared[i];
        // shared_ms runs parallel to shared: the same index gives the time at which this wrong
        // value was found.
        begin_kept_wrong(line, i, end.shared_ms[i], wrong.reader);
        append_key(line, "check");
        append_json_string(line, wrong.check);
        append_key(line, "line");
        append_count(line, wrong.line);
        append_key(line, "slot");
        append_count(line, wrong.slot);
        append_key(line, "writer");
        // Null when the writer is not known, which the report line words as "no known processor".
        append_position(line, set, wrong.writer);
        append_key(line, "distance");
        append_json_string(line, wrong.distance);
        end_kept_wrong(line, wrong.found, wrong.due, wrong.clock_khz, wrong.has_temperature, wrong.millicelsius);
    }
    append(line, "]");
    append_key(line, "wrong_results_not_kept");
    append_decimal(line, end.shared_not_kept);
}

// The check between processors: who shared lines at which distance, what
// was checked and seen, the wrong values and whom they blame; null where
// it did not run.
void append_coherence(line_buffer& line, const record_facts& facts, const record_end& end)
{
    append_key(line, "coherence");
    if (!facts.coherence) {
        append(line, "null");
        return;
    }
    const processor_places& set = end.processors.set;
    append(line, "{\"groups\":[");
    for (int g = 0; g < facts.sharing_count; ++g) {
        const sharing_fact& group = facts.sharing[g];
        append(line, g > 0 ? ",{\"distance\":" : "{\"distance\":");
        append_json_string(line, group.distance);
        append_key(line, "processors");
        append(line, "[");
        for (int m = 0; m < group.count; ++m) {
            if (m > 0)
                append(line, ",");
            // Members are positions in the set, not processor numbers, and are translated like the
            // writer's.
            append_position(line, set, group.members[m]);
        }
        append(line, "]}");
    }
    append(line, "]");
    unsigned long long checks = 0, updates = 0;
    // Includes the entry past the set, so that rounds on outside processors are in the totals. The
    // test of the pointer is needed because an empty set still makes one pass, with i at 0; the
    // totals then stay 0.
    for (int i = 0; i <= set.count && end.processors.counts; ++i) {
        checks += end.processors.counts[i].coherence_checks;
        updates += end.processors.counts[i].coherence_updates;
    }
    append_key(line, "checks");
    append_decimal(line, checks);
    append_key(line, "updates_seen");
    append_decimal(line, updates);
    // find_coherence_blame reads the entry past the set without testing the pointer, so it is not
    // called for an empty set. The -1 pair makes both names null.
    const coherence_blame blame = set.count > 0 ? find_coherence_blame(end.processors) : coherence_blame{-1, -1};
    append_key(line, "blame");
    append(line, "{\"reader\":");
    append_position(line, set, blame.reader);
    append_key(line, "writer");
    append_position(line, set, blame.writer);
    append(line, "}");
    // Written inside the coherence object, so its "wrong_results" key does not collide with the
    // one at the top level. The copy check nests its own in the same manner.
    append_shared_wrongs(line, end);
    append(line, "}");
}

// The copy check: the ways, each level's buffers and what told their size,
// the memory they take, what was checked, and the first wrong words; null
// where it did not run.
void append_copy(line_buffer& line, const record_facts& facts, const record_end& end)
{
    append_key(line, "copy");
    if (!facts.copy) {
        append(line, "null");
        return;
    }
    append(line, "{\"ways\":[");
    for (int i = 0; i < facts.kinds.way_count; ++i) {
        if (i > 0)
            append(line, ",");
        // The ways sit in the same selection as the kinds of arithmetic, but with a count of their
        // own.
        append_json_string(line, facts.kinds.ways[i]->name);
    }
    append(line, "]");
    append_key(line, "levels");
    append(line, "[");
    for (int i = 0; i < facts.copy_level_count; ++i) {
        const copy_level_fact& level = facts.copy_levels[i];
        append(line, i > 0 ? ",{\"level\":" : "{\"level\":");
        append_count(line, level.level);
        append_key(line, "cache_bytes");
        append_decimal(line, static_cast<unsigned long long>(level.cache_bytes));
        append_key(line, "from");
        // copy_source names where the cache sizes came from, and applies just to the levels that
        // were told; the others are marked "default", so one record can mix both.
        append_json_string(line, level.told ? facts.copy_source : "default");
        append_key(line, "sharers");
        append_count(line, level.sharers);
        append_key(line, "buffer_bytes");
        append_decimal(line, static_cast<unsigned long long>(level.buffer_bytes));
        append(line, "}");
    }
    append(line, "]");
    append_key(line, "memory_bytes");
    append_decimal(line, static_cast<unsigned long long>(facts.copy_memory));
    const processor_places& set = end.processors.set;
    unsigned long long checks = 0, bytes = 0;
    // Summed like the coherence totals, with the outside entry included and the pointer tested.
    // With an empty set, however, these sums are dropped and null is written.
    for (int i = 0; i <= set.count && end.processors.counts; ++i) {
        checks += end.processors.counts[i].copy_checks;
        bytes += end.processors.counts[i].copy_bytes;
    }
    // Counted by processor: where the system tells none, nothing is.
    append_key(line, "checks");
    if (set.count > 0)
        append_decimal(line, checks);
    else
        append(line, "null");
    append_key(line, "bytes_checked");
    if (set.count > 0)
        append_decimal(line, bytes);
    else
        append(line, "null");
    append_key(line, "wrong_results");
    append(line, "[");
    for (int i = 0; i < end.copy_count; ++i) {
        const copy_wrong& wrong = end.copies[i];
        // The same pairing as for shared values: copy_ms[i] is the time of copies[i], and
        // end_kept_wrong closes the object after the way, level, offset and word count.
        begin_kept_wrong(line, i, end.copy_ms[i], wrong.processor);
        append_key(line, "way");
        append_json_string(line, wrong.way);
        append_key(line, "level");
        append_count(line, wrong.level);
        append_key(line, "offset");
        append_decimal(line, static_cast<unsigned long long>(wrong.offset));
        append_key(line, "wrong_words");
        append_decimal(line, static_cast<unsigned long long>(wrong.wrong_words));
        end_kept_wrong(line, wrong.found, wrong.due, wrong.clock_khz, wrong.has_temperature, wrong.millicelsius);
    }
    append(line, "]");
    append_key(line, "wrong_results_not_kept");
    append_decimal(line, end.copies_not_kept);
    append(line, "}");
}

}  // namespace

// Formats the record from the run's facts and its end into `text`, and returns what end_line gives
// for the finished line. The braces are balanced by hand across the helpers, so a key added after
// a helper's call lands in whichever object is still open there.
size_t format_record(char* text, size_t size, const record_facts& facts, const record_end& end)
{
    line_buffer line = start_line(text, size);
    append(line, "{\"record\":");
    append_decimal(line, record_version);
    append_key(line, "vecload");
    append_json_string(line, facts.version);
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
    // The start is formatted into a small local buffer first, because append_json_string takes
    // finished text.
    format_utc(facts.start_utc, start);
    append_json_string(line, start);
    append_key(line, "seconds");
    append_seconds(line, end.elapsed_ms);
    append_key(line, "mode");
    append(line, facts.full ? "{\"full\":true" : "{\"full\":false");
    append_key(line, "unit");
    append_json_string(line, facts.unit);
    append_key(line, "chains");
    append_count(line, facts.chains);
    append_key(line, "lanes");
    append_count(line, facts.lanes);
    // Must come before the brace that follows, as the kinds belong to the "mode" object.
    append_kinds(line, facts);
    append(line, "}");
    append_key(line, "workers");
    append_count(line, facts.workers);
    append_key(line, "pinned");
    append(line, facts.pinned ? "true" : "false");
    append_key(line, "each_seconds");
    // Zero means that no such time was set, and is written as null so that it is not read as zero
    // seconds. The load below is treated alike.
    if (facts.each_ms > 0)
        append_seconds(line, facts.each_ms);
    else
        append(line, "null");
    append_key(line, "load_cpus");
    if (facts.load_cpus > 0)
        append_hundredths(line, facts.load_cpus);
    else
        append(line, "null");
    append_key(line, "machine");
    append(line, "{\"model\":");
    append_text_or_null(line, facts.model.model);
    append_key(line, "microcode");
    append_text_or_null(line, facts.model.microcode);
    append_key(line, "host");
    append_text_or_null(line, facts.name.host);
    append_key(line, "kernel");
    append_text_or_null(line, facts.name.kernel);
    append(line, "}");
    // The processors come from the end of the run, so the tallies here, the totals and the blame
    // further down are all made from one reading.
    append_processors(line, end.processors, facts);
    append_packages(line, end.machine);
    append_key(line, "checks");
    append_decimal(line, end.checks);
    append_key(line, "failed_checks");
    append_decimal(line, end.failed);
    append_key(line, "verdict");
    // A failure outranks a stop: a run stopped early with 2 failed checks is "failed", and
    // "passed" needs both no failures and no stop. The copy and coherence counts are not looked at
    // here.
    append(line, end.failed > 0 ? "\"failed\"" : end.stopped ? "\"stopped\"" : "\"passed\"");
    // The cast makes a negative status a large positive number: -1 is written as 4294967295.
    append_key(line, "exit_status");
    // As the system gives it to a parent: Windows' are 32 bits unsigned.
    append_decimal(line, static_cast<std::uint32_t>(end.exit_status));
    append_wrong_lanes(line, end);
    append_coherence(line, facts, end);
    append_copy(line, facts, end);
    append(line, "}");
    return end_line(line);
}
