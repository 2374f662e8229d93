/*
 * Names processors for the report lines, adding package and core where the set tells them.
 * append_processor_name puts the word in front and append_processor_number does the rest, through
 * a linear search of the set.
 */
#include "report/processor_names.h"

int find_in_processor_places(const processor_places& set, processor_number processor)
{
    // Number and group must both match, as the same number can occur in several groups.
    for (int i = 0; i < set.count; ++i)
        if (set.places[i].processor.number == processor.number && set.places[i].processor.group == processor.group)
            return i;
    return -1;
}

void append_processor_number(line_buffer& line, processor_number processor, const processor_places& set)
{
    if (processor.number < 0) {
        append(line, "unknown");
        return;
    }
    append_decimal(line, static_cast<unsigned>(processor.number));
    if (processor.group >= 0) {
        append(line, " of group ");
        append_decimal(line, static_cast<unsigned>(processor.group));
    }
    const int position = find_in_processor_places(set, processor);
    if (position < 0)
        return;
    const processor_place& place = set.places[position];
    // Also tells whether a bracket is open: it changes to ", " after the first part. With package
    // -1 and core 6 the result is " (core 6)"; with neither known, no bracket is written at all.
    const char* separator = " (";
    if (place.package >= 0) {
        append(line, separator);
        append(line, "package ");
        append_decimal(line, static_cast<unsigned>(place.package));
        separator = ", ";
    }
    if (place.core >= 0) {
        append(line, separator);
        append(line, "core ");
        append_decimal(line, static_cast<unsigned>(place.core));
        separator = ", ";
    }
    if (separator[0] == ',')
        append(line, ")");
}

void append_processor_name(line_buffer& line, processor_number processor, const processor_places& set)
{
    if (processor.number < 0) {
        append(line, "an unknown processor");
        return;
    }
    append(line, "processor ");
    append_processor_number(line, processor, set);
}
