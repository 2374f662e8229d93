/*
 * Gathers the wrong values of a failed check and tells them in two forms: a text line for people
 * and a JSON object for the record. A value's fields are added first, then the value is copied
 * into a finding, which counts more values than it may store. The same fields serve both forms, a
 * field's `before` putting it in the line and its `key` in the JSON. For the record, a value is
 * kept with its head and its numbers already written out, and turned into JSON later. Pacing is
 * apart from both: it tells the caller whether a line is due.
 */
#include "report/finding.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/json_text.h"
#include "report/machine_text.h"
#include "report/processor_names.h"

// A field past most_finding_fields is dropped without a sign, so the order of adding decides which
// ones stay.
void add_field(wrong_value& value, const finding_field& field)
{
    if (value.field_count < most_finding_fields)
        value.fields[value.field_count++] = field;
}

// The value is copied, so its fields must be complete by now. `count` goes on rising once the room
// is full, and format_finding takes its "more" from it.
void note_wrong_value(finding& found, const wrong_value& value)
{
    if (found.noted < noted_wrong_values)
        found.values[found.noted++] = value;
    ++found.count;
}

// False means the text is no JSON number, which keep_value replaces with null. Integer lanes are
// written as unsigned decimals and always succeed.
bool write_lane_number(char (&text)[float_text_size], value_kind kind, lane_bits bits)
{
    const kind_traits& traits = find_kind_traits(kind);
    if (traits.integer) {
        std::snprintf(text, sizeof text, "%" PRIu64, bits);
        return true;
    }
    return write_number(text, read_lane_number(kind, bits), traits.decimal_digits);
}

void append_lane_value(line_buffer& line, value_kind kind, lane_bits bits)
{
    const kind_traits& traits = find_kind_traits(kind);
    if (!traits.integer) {
        char text[float_text_size];
        write_lane_number(text, kind, bits);
        append(line, text);
        append(line, " (");
    }
    append(line, "0x");
    // Two hex digits a byte, so a 4-byte lane shows 8 and leading zeros keep their place.
    append_hex(line, bits, 2 * traits.lane_bytes);
    if (!traits.integer)
        append(line, ")");
}

namespace {

void append_value(line_buffer& line, value_form form, value_kind kind, lane_bits bits)
{
    if (form == value_lane) {
        append_lane_value(line, kind, bits);
    } else if (form == value_count) {
        append_decimal(line, bits);
    } else {
        append(line, "0x");
        append_hex(line, bits, 16);
    }
}

// A value's fields as the line has them, joined by commas.
void append_line_fields(line_buffer& line, const wrong_value& value, const processor_places& set)
{
    bool first = true;
    for (int i = 0; i < value.field_count; ++i) {
        const finding_field& field = value.fields[i];
        // A field without `before` is for the record alone. It is skipped ahead of `first`, so it
        // leaves no stray comma.
        if (field.before == nullptr)
            continue;
        if (!first && !field.attached)
            append(line, ", ");
        first = false;
        append(line, field.before);
        if (field.form == field_number) {
            append_decimal(line, static_cast<unsigned long long>(field.number));
        } else if (field.form == field_text) {
            append(line, field.text);
        } else if (field.form == field_word) {
            append(line, "0x");
            // The remaining form holds a position in the set, not a processor number, hence the
            // range check before indexing.
            append_hex(line, static_cast<unsigned long long>(field.number), 16);
        } else if (field.number >= 0 && field.number < set.count) {
            append_processor_name(line, set.places[field.number].processor, set);
        } else {
            // A record that no holder has written yet names none.
            append(line, "no known processor");
        }
        if (field.after)
            append(line, field.after);
    }
}

// The end that every wrong-result line shares: "; 3 checks failed since the
// last line" where `failed_checks` is above 0, and "; at 3.19 GHz, 71 °C"
// with the clock (0: unknown) and the temperature where they are known.
void append_wrong_line_end(line_buffer& line, const finding_head& head)
{
    if (head.failed_checks > 0) {
        append(line, "; ");
        append_decimal(line, head.failed_checks);
        append(line,
               head.failed_checks == 1 ? " check failed since the last line" : " checks failed since the last line");
    }
    // The clock and the temperature share one "; at ", with a comma between them where both are
    // known.
    if (head.clock_khz > 0 || head.has_temperature)
        append(line, "; at ");
    if (head.clock_khz > 0)
        append_clock(line, head.clock_khz);
    if (head.clock_khz > 0 && head.has_temperature)
        append(line, ", ");
    if (head.has_temperature)
        append_celsius(line, head.millicelsius);
}

// Counts and words take the full 16 digits; a lane takes two for each of its bytes.
int count_value_digits(const finding_head& head, const wrong_value& value)
{
    return value.form == value_lane ? 2 * find_lane_bytes(head.kind) : 16;
}

}  // namespace

size_t format_retests(char* text, size_t size, processor_number processor, unsigned made, unsigned failed,
                      const processor_places& set)
{
    line_buffer line = start_line(text, size);
    append(line, "vecload: ");
    append_processor_name(line, processor, set);
    append(line, ": ");
    append_retest_count(line, made, failed);
    return end_line(line);
}

void append_retest_count(line_buffer& line, unsigned long long made, unsigned long long failed)
{
    append_decimal(line, failed);
    append(line, " of ");
    append_decimal(line, made);
    append(line, made == 1 ? " retest failed" : " retests failed");
    if (failed == 0)
        append(line, ": not reproduced");
}

size_t format_finding(char* text, size_t size, const finding& found, const processor_places& set)
{
    const finding_head& head = found.head;
    line_buffer line = start_line(text, size);
    append(line, "vecload: wrong result on ");
    append_processor_name(line, head.before, set);
    // A second processor is named where the worker's processor differs between the two readings.
    // Both number and group are compared, as a number alone may repeat in another group.
    if (head.after.number != head.before.number || head.after.group != head.before.group) {
        append(line, head.then ? head.then : ", then ");
        append_processor_name(line, head.after, set);
    }
    // The line lists fewer values than were counted where either the room or listed_wrong_values
    // runs out. With 2 listed of a count of 5, it ends in "3 more".
    const int listed = found.noted < listed_wrong_values ? found.noted : listed_wrong_values;
    for (int i = 0; i < listed; ++i) {
        const wrong_value& value = found.values[i];
        append(line, i == 0 ? ": " : "; ");
        if (head.lead && (i == 0 || head.lead_each))
            append(line, head.lead);
        append_line_fields(line, value, set);
        append(line, value.form == value_lane ? " is " : ": is ");
        append_value(line, value.form, head.kind, value.found);
        append(line, ", due ");
        append_value(line, value.form, head.kind, value.due);
    }
    const long long unlisted = found.count - listed;
    if (unlisted > 0 && head.counted) {
        append(line, "; ");
        append_decimal(line, static_cast<unsigned long long>(unlisted));
        append(line, " more ");
        append(line, head.counted);
        append(line, unlisted == 1 ? " wrong" : "s wrong");
    }
    append_wrong_line_end(line, head);
    return end_line(line);
}

kept_value keep_value(const finding_head& head, const wrong_value& value, long long elapsed_ms)
{
    // Zeroed first, so both number texts stay empty for a value that is not a lane.
    kept_value kept = {};
    kept.elapsed_ms = elapsed_ms;
    kept.head = head;
    kept.value = value;
    // NaN and the infinities are no JSON number; their bits tell them.
    if (value.form == value_lane && !write_lane_number(kept.found_number, head.kind, value.found))
        std::memcpy(kept.found_number, "null", 5);
    if (value.form == value_lane && !write_lane_number(kept.due_number, head.kind, value.due))
        std::memcpy(kept.due_number, "null", 5);
    return kept;
}

void append_kept_value(line_buffer& line, const kept_value& kept, const processor_places& set)
{
    const finding_head& head = kept.head;
    const wrong_value& value = kept.value;
    append(line, "{\"seconds\":");
    append_seconds(line, kept.elapsed_ms);
    append_key(line, "processor");
    append_count(line, head.after.number);
    append_key(line, "group");
    append_count(line, head.after.group);
    append_key(line, "blamed");
    append(line, "[");
    // An unsettled finding blames both processors, before and after; a settled one blames `blamed`
    // alone.
    append_count(line, head.unsettled ? head.before.number : head.blamed.number);
    if (head.unsettled) {
        append(line, ",");
        append_count(line, head.after.number);
    }
    append(line, "]");
    for (int i = 0; i < value.field_count; ++i) {
        const finding_field& field = value.fields[i];
        if (field.key == nullptr)
            continue;
        append_key(line, field.key);
        if (field.form == field_text)
            append_json_string(line, field.text);
        else if (field.form == field_number)
            append_count(line, field.number);
        else if (field.form == field_word) {
            append(line, "\"0x");
            append_hex(line, static_cast<unsigned long long>(field.number), 16);
            // The set's position is turned into the system's processor number, and one outside the
            // set becomes null.
            append(line, "\"");
        } else if (field.number >= 0 && field.number < set.count)
            append_count(line, set.places[field.number].processor.number);
        else
            append(line, "null");
    }
    const int digits = count_value_digits(head, value);
    if (value.form == value_lane) {
        append_key(line, "value");
        append(line, kept.found_number);
    }
    append_key(line, "value_bits");
    append_bits(line, value.found, digits);
    if (value.form == value_lane) {
        append_key(line, "due");
        append(line, kept.due_number);
    }
    append_key(line, "due_bits");
    append_bits(line, value.due, digits);
    append_key(line, "clock_mhz");
    // Rounded to the nearest MHz: 3192600 kHz gives 3193.
    if (head.clock_khz > 0)
        append_count(line, (head.clock_khz + 500) / 1000);
    else
        append(line, "null");
    append_key(line, "temperature_c");
    if (head.has_temperature)
        append_tenths_of_thousandths(line, head.millicelsius);
    else
        append(line, "null");
    append(line, "}");
}

// Lets through the first wrong result, then one at least 1000 ms after the last line. Calls at 0,
// 400, 900 and 1200 ms return true, false, false, true, and the last sets `failed_checks` to 3,
// itself included. On false `failed_checks` is left untouched, so the caller must not read it.
bool pace_wrong_result(report_pacing& pacing, long long now_ms, unsigned* failed_checks)
{
    ++pacing.held;
    if (!pacing.written) {
        *failed_checks = 0;
    } else if (now_ms - pacing.last_line_ms >= 1000) {
        *failed_checks = pacing.held;
    } else {
        return false;
    }
    pacing.written = true;
    pacing.last_line_ms = now_ms;
    // Reset with a written line alone, so the results held back are carried into the next one.
    pacing.held = 0;
    return true;
}
