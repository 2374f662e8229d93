#include "report/wrong_result.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/line_buffer.h"
#include "common/number_text.h"
#include "report/machine_text.h"
#include "report/processor_names.h"

lane_bits find_found_bits(const wrong_result& result, int at)
{
    return load_lane(result.found, at, find_lane_bytes(result.kind));
}

lane_bits find_due_bits(const wrong_result& result, int at)
{
    return load_lane(result.due, at, find_lane_bytes(result.kind));
}

int find_wrong_lane(const wrong_result& result, int from)
{
    for (int at = from; at < result.chains * result.lanes; ++at)
        if (find_found_bits(result, at) != find_due_bits(result, at))
            return at;
    return -1;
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
    append_hex(line, bits, 2 * traits.lane_bytes);
    if (!traits.integer)
        append(line, ")");
}

size_t format_wrong_result(char* text, size_t size, const wrong_result& result, const processor_places& set)
{
    line_buffer line = start_line(text, size);
    append(line, "vecload: wrong result on ");
    append_processor_name(line, result.before, set);
    if (result.after.number != result.before.number || result.after.group != result.before.group) {
        append(line, ", then ");
        append_processor_name(line, result.after, set);
    }
    const char* separator = ": ";
    unsigned listed = 0, unlisted = 0;
    for (int at = find_wrong_lane(result, 0); at >= 0; at = find_wrong_lane(result, at + 1)) {
        if (listed == listed_wrong_lanes) {
            ++unlisted;
            continue;
        }
        ++listed;
        append(line, separator);
        if (result.names_kind) {
            append(line, kind_table[result.kind].name);
            append(line, " ");
        }
        if (result.chains > 1) {
            append(line, "chain ");
            append_decimal(line, static_cast<unsigned>(at / result.lanes));
            append(line, ", ");
        }
        append(line, "lane ");
        append_decimal(line, static_cast<unsigned>(at % result.lanes));
        append(line, " is ");
        append_lane_value(line, result.kind, find_found_bits(result, at));
        append(line, ", due ");
        append_lane_value(line, result.kind, find_due_bits(result, at));
        separator = "; ";
    }
    if (unlisted > 0) {
        append(line, "; ");
        append_decimal(line, unlisted);
        append(line, unlisted == 1 ? " more lane wrong" : " more lanes wrong");
    }
    if (result.failed_checks > 0) {
        append(line, "; ");
        append_decimal(line, result.failed_checks);
        append(line,
               result.failed_checks == 1 ? " check failed since the last line" : " checks failed since the last line");
    }
    if (result.clock_khz > 0 || result.has_temperature)
        append(line, "; at ");
    if (result.clock_khz > 0)
        append_clock(line, result.clock_khz);
    if (result.clock_khz > 0 && result.has_temperature)
        append(line, ", ");
    if (result.has_temperature)
        append_celsius(line, result.millicelsius);
    return end_line(line);
}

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
    pacing.held = 0;
    return true;
}
