/*
 * Turns failed checks into lines on standard error, at most one a second for each pacing record.
 * report_wrong_result passes every failure through pace_wrong_result, which either just counts it
 * or releases a line; a released one is gathered into a wrong_result and formatted on the stack.
 * The helpers append to one bounded line_buffer, so a long message is cut short, not overrun.
 */
#include "wrong_result.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "load_worker_constants.h"

static std::uint32_t bits_of(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Comparing bits makes -0.0 differ from 0.0, and lets a NaN match one with the same bits, which ==
// would not. Lanes 0 and 2 wrong give 1 + 4 = 5.
unsigned find_wrong_lanes(const float found[4], const float due[4])
{
    unsigned lanes = 0;
    for (int lane = 0; lane < 4; ++lane)
        if (bits_of(found[lane]) != bits_of(due[lane]))
            lanes |= 1u << lane;
    return lanes;
}

// A line that takes what fits and drops the rest.
struct line_buffer {
    char* text;
    size_t size;
    size_t length;
};

static void append(line_buffer& line, const char* text)
{
    // The + 1 keeps a byte for the terminator: a size of 8 takes 7 characters.
    for (; *text && line.length + 1 < line.size; ++text)
        line.text[line.length++] = *text;
    line.text[line.length] = '\0';
}

static void append_number(line_buffer& line, unsigned number)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u", number);
    append(line, text);
}

// Nine significant digits tell every float apart; NaN and the infinities
// are spelled out, as runtimes do not agree on them.
static void append_value(line_buffer& line, float value)
{
    char text[64];
    if (std::isnan(value)) {
        append(line, "nan");
    } else if (std::isinf(value)) {
        append(line, value < 0 ? "-inf" : "inf");
    } else {
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
        append(line, text);
    }
    // The bits separate NaNs that print alike; 1.0 becomes "1 (0x3f800000)". The cast makes the
    // argument match %lx wherever std::uint32_t is not unsigned long.
    std::snprintf(text, sizeof text, " (0x%08lx)", static_cast<unsigned long>(bits_of(value)));
    append(line, text);
}

static void append_processor(line_buffer& line, processor_number processor)
{
    if (processor.number < 0) {
        append(line, "an unknown processor");
        return;
    }
    append(line, "processor ");
    append_number(line, static_cast<unsigned>(processor.number));
    // A negative group means there is none to name, so the number stands alone.
    if (processor.group >= 0) {
        append(line, " of group ");
        append_number(line, static_cast<unsigned>(processor.group));
    }
}

size_t format_wrong_result(char* text, size_t size, const wrong_result& result)
{
    // Room kept for the newline, which ends even a line cut short.
    line_buffer line = {text, size - 1, 0};
    text[0] = '\0';
    append(line, "vecload: wrong result on ");
    append_processor(line, result.before);
    if (result.after.number != result.before.number || result.after.group != result.before.group) {
        append(line, ", then ");
        append_processor(line, result.after);
    }
    const char* separator = ": ";
    const unsigned lanes = find_wrong_lanes(result.found, result.due);
    for (unsigned lane = 0; lane < 4; ++lane) {
        if ((lanes & (1u << lane)) == 0)
            continue;
        append(line, separator);
        append(line, "lane ");
        append_number(line, lane);
        append(line, " is ");
        append_value(line, result.found[lane]);
        append(line, ", due ");
        append_value(line, result.due[lane]);
        separator = "; ";
    }
    // Zero marks the first line, which has no earlier line to count from.
    if (result.failed_checks > 0) {
        append(line, "; ");
        append_number(line, result.failed_checks);
        append(line,
               result.failed_checks == 1 ? " check failed since the last line" : " checks failed since the last line");
    }
    // Appending stopped at size - 2 characters at most, so the newline and terminator still fit. A
    // one-byte buffer stays an empty string.
    if (size >= 2) {
        text[line.length++] = '\n';
        text[line.length] = '\0';
    }
    return line.length;
}

// The count includes the present failure. For failures at 0, 400 and 1000 ms, the first is
// released with 0, the second is held, and the third is released with 2. When it returns false,
// `failed_checks` is left unset.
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

void report_wrong_result(const float found[4], processor_number before, processor_number after, report_pacing& pacing)
{
    // Once per worker, not at every check of a fault that lasts.
    if (!pacing.written)
        end_stops_with_status(wrong_result_status);
    wrong_result result;
    // Has to follow the test of pacing.written above, because this call sets it on the first
    // failure.
    if (!pace_wrong_result(pacing, read_clock_ms(), &result.failed_checks))
        return;
    std::memcpy(result.found, found, sizeof result.found);
    std::memcpy(result.due, &start_x, sizeof result.due);
    result.before = before;
    result.after = after;
    char line[512];
    format_wrong_result(line, sizeof line, result);
    // One write per line, so that lines of several workers do not mix.
    std::fputs(line, stderr);
    std::fflush(stderr);
}
