/*
 * Turns a failed check into the line that reports it. find_wrong_lanes compares the vectors found
 * and due once, and format_wrong_result builds the text from that list, ending with the part that
 * append_wrong_line_end shares with other lines. pace_wrong_result decides beforehand whether a
 * line is due at all, and its count of failed checks goes into that ending. No state is kept here:
 * results, buffers and pacing belong to the caller.
 */
#include "report/wrong_result.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/line_buffer.h"
#include "common/number_text.h"
#include "report/machine_text.h"
#include "report/processor_names.h"

wrong_lanes find_wrong_lanes(const wrong_result& result)
{
    wrong_lanes wrong = {};
    const int bytes = find_lane_bytes(result.kind);
    for (int at = 0; at < result.chains * result.lanes; ++at) {
        // The comparison is of bits, not of numbers: 0.0 and -0.0 differ, and a NaN matches one
        // with the same bits.
        const lane_bits found = load_lane(result.found, at, bytes), due = load_lane(result.due, at, bytes);
        if (found == due)
            continue;
        // The vectors lie one after the other, so with 8 lanes each, position 19 is chain 2, lane
        // 3. Once the list is full, further wrong lanes are only counted.
        if (wrong.noted < noted_wrong_lanes)
            wrong.lanes[wrong.noted++] = {at / result.lanes, at % result.lanes, found, due};
        ++wrong.count;
    }
    return wrong;
}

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
    // Two hexadecimal digits for each byte of the lane, so a 4-byte lane takes 8.
    append_hex(line, bits, 2 * traits.lane_bytes);
    if (!traits.integer)
        append(line, ")");
}

size_t format_wrong_result(char* text, size_t size, const wrong_result& result, const wrong_lanes& wrong,
                           const processor_places& set)
{
    line_buffer line = start_line(text, size);
    append(line, "vecload: wrong result on ");
    append_processor_name(line, result.before, set);
    // A thread may have moved during the stretch, and then either processor could have computed
    // the wrong lanes, so both are named.
    if (result.after.number != result.before.number || result.after.group != result.before.group) {
        append(line, ", then ");
        append_processor_name(line, result.after, set);
    }
    const int listed = wrong.noted < listed_wrong_lanes ? wrong.noted : listed_wrong_lanes;
    for (int i = 0; i < listed; ++i) {
        const wrong_lane& lane = wrong.lanes[i];
        append(line, i == 0 ? ": " : "; ");
        if (result.names_kind) {
            append(line, kind_table[result.kind].name);
            append(line, " ");
        }
        if (result.chains > 1) {
            append(line, "chain ");
            append_decimal(line, static_cast<unsigned>(lane.chain));
            append(line, ", ");
        }
        append(line, "lane ");
        append_decimal(line, static_cast<unsigned>(lane.lane));
        append(line, " is ");
        append_lane_value(line, result.kind, lane.found);
        append(line, ", due ");
        append_lane_value(line, result.kind, lane.due);
    }
    // Taken from the full count, not from the lanes noted: with 20 wrong, 16 are noted, 4 are
    // listed and 16 more are reported.
    const auto unlisted = static_cast<unsigned>(wrong.count - listed);
    if (unlisted > 0) {
        append(line, "; ");
        append_decimal(line, unlisted);
        append(line, unlisted == 1 ? " more lane wrong" : " more lanes wrong");
    }
    append_wrong_line_end(line, result.failed_checks, result.clock_khz, result.has_temperature, result.millicelsius);
    return end_line(line);
}

void append_wrong_line_end(line_buffer& line, unsigned failed_checks, long long clock_khz, bool has_temperature,
                           long long millicelsius)
{
    if (failed_checks > 0) {
        append(line, "; ");
        append_decimal(line, failed_checks);
        append(line, failed_checks == 1 ? " check failed since the last line" : " checks failed since the last line");
    }
    if (clock_khz > 0 || has_temperature)
        append(line, "; at ");
    if (clock_khz > 0)
        append_clock(line, clock_khz);
    if (clock_khz > 0 && has_temperature)
        append(line, ", ");
    if (has_temperature)
        append_celsius(line, millicelsius);
}

bool pace_wrong_result(report_pacing& pacing, long long now_ms, unsigned* failed_checks)
{
    // Failures at 0, 400, 900 and 1000 ms give a first line with count 0, two silent ones, then a
    // line with count 3. The failure being reported is counted before the test, so it is included.
    ++pacing.held;
    if (!pacing.written) {
        *failed_checks = 0;
    } else if (now_ms - pacing.last_line_ms >= 1000) {
        *failed_checks = pacing.held;
    } else {
        // The count in `held` stays as it is, for the next line to report.
        return false;
    }
    pacing.written = true;
    pacing.last_line_ms = now_ms;
    pacing.held = 0;
    return true;
}
