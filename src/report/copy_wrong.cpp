/*
 * Builds the report line for a wrongly copied buffer, piece by piece in the caller's memory, and
 * leaves the clock, temperature and failed checks to append_wrong_line_end.
 */
#include "report/copy_wrong.h"

#include "common/number_text.h"
#include "report/processor_names.h"
#include "report/wrong_result.h"

size_t format_copy_wrong(char* text, size_t size, const copy_wrong& wrong, const processor_places& set)
{
    line_buffer line = start_line(text, size);
    append(line, "vecload: wrong result on ");
    append_processor_name(line, wrong.processor, set);
    append(line, ": copy, ");
    append(line, wrong.way);
    append(line, " way, level ");
    append_decimal(line, static_cast<unsigned>(wrong.level));
    append(line, " buffer, byte ");
    // The offset, found and due belong to the first wrong word, while the number in brackets
    // counts those of the whole buffer.
    append_decimal(line, static_cast<unsigned long long>(wrong.offset));
    append(line, " (");
    append_decimal(line, static_cast<unsigned long long>(wrong.wrong_words));
    append(line, wrong.wrong_words == 1 ? " word wrong): is 0x" : " words wrong): is 0x");
    append_hex(line, wrong.found, 16);
    append(line, ", due 0x");
    append_hex(line, wrong.due, 16);
    append_wrong_line_end(line, wrong.failed_checks, wrong.clock_khz, wrong.has_temperature, wrong.millicelsius);
    return end_line(line);
}
