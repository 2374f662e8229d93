/*
 * Keeps what a run's record needs while the run goes on, and writes it at the end as one line of
 * JSON. begin_record comes first: it opens the destination, reserves the text's memory and copies
 * the facts. Workers then hand their wrong results to keep_wrong_result, which claims slots in a
 * fixed array through atomics, and write_record gathers the finished slots and has format_record
 * lay out the text. The state is static and shared by these three, while format_record works only
 * on its arguments and the buffer it is given.
 */
#include "report/run_record.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "report/line_buffer.h"
#include "report/standard_error.h"
#include "report/wrong_result.h"

namespace {

// The length of the UTF-8 sequence at `at`, 0 where it is not a valid one.
int measure_utf8(const unsigned char* at)
{
    // The lead byte gives the length and, for some leads, a narrower range for the second byte.
    // 0xc0 and 0xc1 are left out because they could only begin overlong forms.
    const unsigned char lead = at[0];
    int length = 0;
    unsigned char low = 0x80, high = 0xbf;  // the second byte's range
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        // After 0xe0 a second byte below 0xa0 would be an overlong form; after 0xed one above 0x9f
        // would be a surrogate, which UTF-8 does not allow.
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        // Likewise 0xf0 needs at least 0x90, and 0xf4 at most 0x8f, since code points end at
        // U+10FFFF.
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    // The bytes are tested in order and the first bad one ends the reading. The string's closing
    // null is below every range, so a sequence cut off by the end of the text is never read past
    // it.
    if (at[1] < low || at[1] > high)
        return 0;
    for (int i = 2; i < length; ++i)
        if (at[i] < 0x80 || at[i] > 0xbf)
            return 0;
    return length;
}

// A JSON string: quotes, backslashes and control characters escaped, and
// bytes that are not UTF-8 (a command line may hold any) as U+FFFD.
void append_json_string(line_buffer& line, const char* text)
{
    static const char hex[] = "0123456789abcdef";
    append(line, "\"");
    const auto* at = reinterpret_cast<const unsigned char*>(text);
    while (*at) {
        // Zeroed for each character, so that it ends in a null whatever is put in: at most the
        // four bytes of a UTF-8 sequence.
        char piece[8] = {};
        int taken = 1;
        if (*at == '"' || *at == '\\') {
            piece[0] = '\\';
            piece[1] = static_cast<char>(*at);
        } else if (*at < 0x20 || *at == 0x7f) {
            append(line, "\\u00");
            piece[0] = hex[*at >> 4];
            piece[1] = hex[*at & 0xf];
        } else if (*at < 0x80) {
            piece[0] = static_cast<char>(*at);
        } else if ((taken = measure_utf8(at)) > 0) {
            for (int i = 0; i < taken; ++i)
                piece[i] = static_cast<char>(at[i]);
        } else {
            append(line, "\\ufffd");
            // One bad byte is replaced and passed over by itself, so reading resumes at the very
            // next byte and a valid character after it is kept.
            taken = 1;
        }
        append(line, piece);
        at += taken;
    }
    append(line, "\"");
}

// Writes the comma before the key, so it fits only after an earlier member; the first member of
// each object is written by hand. The key is not escaped and has to be plain text.
void append_key(line_buffer& line, const char* key)
{
    append(line, ",\"");
    append(line, key);
    append(line, "\":");
}

// A whole number, or null where it is below 0 (unknown).
void append_count(line_buffer& line, long long number)
{
    if (number < 0)
        append(line, "null");
    else
        append_decimal(line, static_cast<unsigned long long>(number));
}

void append_text_or_null(line_buffer& line, const char* text)
{
    if (text[0] == '\0')
        append(line, "null");
    else
        append_json_string(line, text);
}

// Milliseconds as seconds with three decimals.
void append_seconds(line_buffer& line, long long milliseconds)
{
    // A negative time is written as 0.000.
    const unsigned long long ms = milliseconds > 0 ? static_cast<unsigned long long>(milliseconds) : 0;
    append_decimal(line, ms / 1000);
    const unsigned long long part = ms % 1000;
    // append_decimal does not pad, so the zeros come with the point: 1005 ms gives "1.005" and
    // 1050 ms gives "1.050".
    append(line, part < 10 ? ".00" : part < 100 ? ".0" : ".");
    append_decimal(line, part);
}

// The bits as a quoted string of eight hex digits, highest first. `text` has room for the quote,
// "0x", the digits and the closing null, 12 in all.
void append_bits(line_buffer& line, std::uint32_t bits)
{
    static const char hex[] = "0123456789abcdef";
    char text[12] = "\"0x";
    for (int i = 0; i < 8; ++i)
        text[3 + i] = hex[(bits >> (28 - 4 * i)) & 0xf];
    append(line, text);
    append(line, "\"");
}

// Begins without a comma, so the caller has to open the object or write the comma first.
void append_processor_fields(line_buffer& line, processor_number processor)
{
    append(line, "\"processor\":");
    append_count(line, processor.number);
    append_key(line, "group");
    append_count(line, processor.group);
}

// The processors with their counts, and the counts summed as they were
// written, so that the record adds up while the workers go on.
void append_processors(line_buffer& line, const processor_set* set, unsigned long long* checks,
                       unsigned long long* failed)
{
    append_key(line, "processors");
    append(line, "[");
    const int count = set ? set->count : 0;
    // Runs one step past the set's places: the tally at `count` holds what was done outside them.
    // Without a set the loop does not run, and the text after it writes the same two members,
    // empty and zero.
    for (int i = 0; i <= count && count > 0; ++i) {
        // Each tally is loaded once, and that value is both summed and written. A second load
        // could find a higher count, and the totals would no longer match the entries.
        const unsigned long long done = set->tallies[i].checks.load(std::memory_order_relaxed);
        const unsigned long long wrong = set->tallies[i].failed.load(std::memory_order_relaxed);
        *checks += done;
        *failed += wrong;
        // The last step closes the array and opens the object for the outside tally, which has
        // counts but no place; the counts are then written by the same lines as for the others.
        if (i == count) {
            append(line, "]");
            append_key(line, "outside_processors");
            append(line, "{");
        } else {
            const processor_place& place = set->places[i];
            append(line, i > 0 ? ",{" : "{");
            append_processor_fields(line, place.processor);
            append_key(line, "package");
            append_count(line, place.package);
            append_key(line, "core");
            append_count(line, place.core);
            append_key(line, "thread");
            append_count(line, place.thread);
            append(line, ",");
        }
        append(line, "\"checks\":");
        append_decimal(line, done);
        append_key(line, "failed_checks");
        append_decimal(line, wrong);
        append(line, "}");
    }
    if (count == 0)
        append(line, "],\"outside_processors\":{\"checks\":0,\"failed_checks\":0}");
}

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
        // The entry's main processor is the one the result was checked on; the one it began on
        // follows as "began_on", so a move between the two can be seen.
        append_processor_fields(line, lane.checked);
        append_key(line, "began_on");
        append_count(line, lane.began.number);
        append_key(line, "chain");
        append_count(line, lane.chain);
        append_key(line, "lane");
        append_count(line, lane.lane);
        append_key(line, "value");
        append(line, lane.value);
        append_key(line, "value_bits");
        append_bits(line, lane.value_bits);
        append_key(line, "due");
        append(line, lane.due);
        append_key(line, "due_bits");
        append_bits(line, lane.due_bits);
        append(line, "}");
    }
    append(line, "]");
    append_key(line, "wrong_results_not_kept");
    append_decimal(line, end.lanes_not_kept);
}

}  // namespace

// Writes a form like "1970-01-01T00:00:00Z", which takes 21 bytes of `text` with its null. It does
// the calendar arithmetic itself and calls no library function, so format_record can use it while
// a stop is handled.
void format_utc(long long seconds, char* text)
{
    // Days since 1970 to a civil date, by eras of 400 years.
    const long long days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    // The days were rounded down, so this is from 0 to 86399 even before 1970: -1 s is day -1 and
    // second 86399, the last of 1969-12-31.
    const long long into_day = seconds - days * 86400;
    // Counts days from 1 March of year 0, so that a leap day falls at the end of its year. For
    // 1970-01-01 this is 719468: era 4, day 135080 of the era, year 369 of the era and day 306 of
    // the year.
    const long long shifted = days + 719468;
    const long long era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const long long day_of_era = shifted - era * 146097;
    const long long year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Months count from March as 0, and 153 days are the length of five months in a row from
    // there. Day 306 gives (5 * 306 + 2) / 153 = 10, which is January, and its day comes out as
    // 306 - 306 + 1 = 1.
    const long long month_index = (5 * day_of_year + 2) / 153;
    const long long day = day_of_year - (153 * month_index + 2) / 5 + 1;
    const long long month = month_index < 10 ? month_index + 3 : month_index - 9;
    // January and February belong to the March-based year before, so they get one more: 369 + 4 *
    // 400 + 1 = 1970.
    const long long year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    const long long fields[] = {year, month, day, into_day / 3600, into_day / 60 % 60, into_day % 60};
    const int widths[] = {4, 2, 2, 2, 2, 2};
    const char after[] = "--T::Z";
    int at = 0;
    for (int field = 0; field < 6; ++field) {
        // Keeps the value to what the widest field of four digits can hold; a year below 0 is
        // written as 0000.
        long long value = fields[field] < 0 ? 0 : fields[field] % 10000;
        // Digits are filled in from the right, which pads with zeros: a month of 3 becomes "03".
        for (int digit = widths[field] - 1; digit >= 0; --digit, value /= 10)
            text[at + digit] = static_cast<char>('0' + value % 10);
        at += widths[field];
        text[at++] = after[field];
    }
    text[at] = '\0';
}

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
    append(line, "}");
    append_key(line, "workers");
    append_count(line, facts.workers);
    append_key(line, "pinned");
    append(line, facts.pinned ? "true" : "false");
    append_key(line, "each_seconds");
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
    append(line, "}");
    // Where the system tells the processors, the totals are theirs.
    unsigned long long checks = 0, failed = 0;
    // Has to come before the totals are written, as it is what adds them up.
    append_processors(line, end.set, &checks, &failed);
    if (!end.set || end.set->count == 0) {
        checks = end.checks;
        failed = end.failed;
    }
    append_key(line, "checks");
    append_decimal(line, checks);
    append_key(line, "failed_checks");
    append_decimal(line, failed);
    append_key(line, "verdict");
    // A failure seen in either count wins over a stop, and a stop over a pass, so a run that was
    // stopped after a wrong result is recorded as failed.
    append(line, failed > 0 || end.failed > 0 ? "\"failed\"" : end.stopped ? "\"stopped\"" : "\"passed\"");
    append_key(line, "exit_status");
    // As the system gives it to a parent: Windows' are 32 bits unsigned.
    append_decimal(line, static_cast<std::uint32_t>(end.exit_status));
    append_wrong_lanes(line, end);
    append(line, "}");
    return end_line(line);
}

namespace {

// The record of this run, set up by begin_record.
struct {
    // Set last in begin_record; until then the other two functions return at once. It is a plain
    // bool, so begin_record has to be done before other threads can call them.
    bool on;
    bool to_output;
    record_file file;
    record_facts facts;
    // Reserved at the start, because malloc must not be called when a stop writes the record from
    // a signal handler.
    char* room;
    size_t size;
    long long started_ms;
    // Set by the first write_record to get this far, and never cleared.
    std::atomic<bool> written;
} record = {};

kept_wrong_lane lanes[kept_wrong_lanes];
// One flag for each slot of `lanes`, set after the slot has been filled; a claimed slot whose flag
// is still false must not be read.
std::atomic<bool> lane_ready[kept_wrong_lanes];
// The next free slot; kept_wrong_lanes or more means that all are taken.
std::atomic<int> next_lane{0};
std::atomic<unsigned long long> lanes_not_kept{0};

// A float as a JSON number: nine significant digits tell every float apart;
// NaN and the infinities are no JSON number, and their bits tell them.
void write_value(char* text, size_t size, float value)
{
    if (std::isnan(value) || std::isinf(value))
        std::snprintf(text, size, "null");
    else
        std::snprintf(text, size, "%.9g", static_cast<double>(value));
}

}  // namespace

bool begin_record(const char* path, const record_facts& facts)
{
    record.to_output = std::strcmp(path, "-") == 0;
    // On failure `on` stays false, so later calls keep and write nothing.
    if (!record.to_output && !open_record_file(path, &record.file))
        return false;
    // Room for the longest record this run can have: every byte of the
    // command line escaped, every processor and every kept lane.
    size_t size = 4096 + sizeof facts.model * 6;
    for (int i = 0; i < facts.argc; ++i)
        size += 6 * std::strlen(facts.argv[i]) + 4;
    size += 256 * (static_cast<size_t>(find_processor_set().count) + 1) + 384 * size_t{kept_wrong_lanes};
    record.room = static_cast<char*>(std::malloc(size));
    record.size = record.room ? size : 0;
    // Copies the pointers, not what they point to: the version, the unit and the arguments have to
    // stay in place until the record is written.
    record.facts = facts;
    record.started_ms = read_clock_ms();
    record.on = true;
    return true;
}

void keep_wrong_result(const wrong_result& result)
{
    if (!record.on)
        return;
    const long long elapsed = read_clock_ms() - record.started_ms;
    for (int chain = 0; chain < result.chains; ++chain) {
        for (int lane = 0; lane < result.lanes; ++lane) {
            // Both arrays hold one chain after another: with 8 lanes, lane 3 of chain 2 is at 2 *
            // 8 + 3 = 19.
            const float found = result.found[chain * result.lanes + lane];
            const float due = result.due[chain * result.lanes + lane];
            // Bits are compared, not values: a NaN is unequal even to itself, and -0 equals +0, so
            // == would report an expected NaN and miss a wrong sign of zero.
            if (bits_of(found) == bits_of(due))
                continue;
            // The atomic add gives each caller a slot of its own, so two workers never fill the
            // same one.
            const int slot = next_lane.fetch_add(1, std::memory_order_relaxed);
            if (slot >= kept_wrong_lanes) {
                // Brings the counter back to the limit, so that a flood of wrong lanes cannot
                // overflow it. It never drops below the limit, so no slot is handed out twice.
                next_lane.store(kept_wrong_lanes, std::memory_order_relaxed);
                lanes_not_kept.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            kept_wrong_lane& kept = lanes[slot];
            kept = {elapsed, result.before, result.after, chain, lane, {}, {}, bits_of(found), bits_of(due)};
            // The text is made here, on the worker's side, because snprintf is not
            // async-signal-safe and format_record then only has to copy it.
            write_value(kept.value, sizeof kept.value, found);
            write_value(kept.due, sizeof kept.due, due);
            // The release pairs with the acquire in write_record: whoever sees the flag set also
            // sees the whole slot. Nothing may write to the slot after this.
            lane_ready[slot].store(true, std::memory_order_release);
        }
    }
}

void write_record(long long elapsed_ms, int exit_status, bool stopped, unsigned long long checks,
                  unsigned long long failed)
{
    // Once: the end of the run and a stop may come together.
    if (!record.on || record.room == nullptr || record.written.exchange(true))
        return;
    // The lanes kept so far, up to the first one still being written.
    int count = 0;
    // Slots are claimed in order but may be finished out of order: with 0, 1 and 3 ready, the
    // count is 2, as format_record takes an unbroken run from the start.
    while (count < kept_wrong_lanes && lane_ready[count].load(std::memory_order_acquire))
        ++count;
    const record_end end = {elapsed_ms, exit_status, stopped,
                            checks,     failed,      &find_processor_set(),
                            lanes,      count,       lanes_not_kept.load(std::memory_order_relaxed)};
    const size_t length = format_record(record.room, record.size, record.facts, end);
    if (record.to_output) {
        write_output(record.room, length);
    } else if (!finish_record_file(record.file, record.room, length)) {
        char room[320];
        line_buffer line = start_line(room, sizeof room);
        append(line, "vecload: the record could not be written to ");
        append_quoted(line, record.file.path);
        write_run_line(room, end_line(line));
    }
}
