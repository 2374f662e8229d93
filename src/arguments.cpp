/*
 * Turns the command line into a launch_arguments, and a duration's text into seconds.
 * read_arguments goes over argv once and keeps pointers into it, so the strings must outlive the
 * result. It refuses nothing: repeats are only flagged, and a duration stays text until it is
 * given to read_duration.
 */
#include "arguments.h"

#include <cstring>

// Whether `argument` is `option` itself or `option=...`; `value` is then
// what follows the "=", or null.
static bool is_option(const char* argument, const char* option, const char** value)
{
    const size_t length = std::strlen(option);
    // The name must end there or at an "=", so --fullest is not --full.
    if (std::strncmp(argument, option, length) != 0 || (argument[length] != '\0' && argument[length] != '='))
        return false;
    *value = argument[length] == '=' ? argument + length + 1 : nullptr;
    return true;
}

launch_arguments read_arguments(int argc, const char* const* argv)
{
    launch_arguments arguments = {nullptr, nullptr, nullptr, false, false, false};
    for (int index = 1; index < argc; ++index) {
        const char* argument = argv[index];
        const char* value = nullptr;
        if (is_option(argument, "--full", &value)) {
            // Looks at full before the next line sets it, or the first --full would count as a
            // repeat.
            arguments.full_twice = arguments.full_twice || arguments.full;
            arguments.full = true;
            arguments.unit = value;
        } else if (is_option(argument, "--for", &value)) {
            arguments.for_twice = arguments.for_twice || arguments.duration != nullptr;
            // --for takes the next argument, whatever it is, unless it has
            // its value after "=".
            if (value == nullptr)
                value = index + 1 < argc ? argv[++index] : "";
            arguments.duration = value;
        } else if (arguments.count == nullptr) {
            arguments.count = argument;
        }
    }
    return arguments;
}

bool read_duration(const char* text, long long* seconds)
{
    long long value = 0;
    const char* digit = text;
    for (; *digit >= '0' && *digit <= '9'; ++digit) {
        value = value * 10 + (*digit - '0');
        if (value > longest_duration)
            return false;
    }
    if (digit == text)
        return false;
    long long unit = 1;
    if (*digit == 'm')
        unit = 60;
    else if (*digit == 'h')
        unit = 3600;
    if (*digit == 's' || unit != 1)
        ++digit;
    // Dividing the limit instead of multiplying value avoids an overflow: 90m needs 90 <=
    // longest_duration / 60, then gives 5400.
    if (*digit != '\0' || value == 0 || value > longest_duration / unit)
        return false;
    *seconds = value * unit;
    return true;
}
