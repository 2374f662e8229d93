#include "main/arguments.h"

#include <cstring>

// Whether `argument` is `option` itself or `option=...`; `value` is then
// what follows the "=", or null.
static bool is_option(const char* argument, const char* option, const char** value)
{
    const size_t length = std::strlen(option);
    if (std::strncmp(argument, option, length) != 0 || (argument[length] != '\0' && argument[length] != '='))
        return false;
    *value = argument[length] == '=' ? argument + length + 1 : nullptr;
    return true;
}

// An option's value: the one after "=", or else the next argument, whatever
// it is ("" at the end of the line).
static void take_value(int argc, const char* const* argv, int* index, const char* value, const char** taken,
                       bool* twice)
{
    *twice = *twice || *taken != nullptr;
    if (value == nullptr)
        value = *index + 1 < argc ? argv[++*index] : "";
    *taken = value;
}

// Whether `argument` looks like an option: "--" and anything, or "-" and a
// letter. "-4" and "-" alone are plain arguments.
static bool looks_like_option(const char* argument)
{
    const char second = argument[0] == '-' ? argument[1] : '\0';
    return second == '-' || (second >= 'a' && second <= 'z') || (second >= 'A' && second <= 'Z');
}

static bool is_answered_option(const char* argument)
{
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
           std::strcmp(argument, "--version") == 0;
}

launch_arguments read_arguments(int argc, const char* const* argv)
{
    launch_arguments arguments = {};
    bool options_ended = false;
    for (int index = 1; index < argc; ++index) {
        const char* argument = argv[index];
        const char* value = nullptr;
        if (options_ended) {
            // After "--" every argument is a plain one, as POSIX tools read them.
            arguments.count = arguments.count ? arguments.count : argument;
        } else if (std::strcmp(argument, "--") == 0) {
            options_ended = true;
        } else if (is_option(argument, "--full", &value)) {
            arguments.full_twice = arguments.full_twice || arguments.full;
            arguments.full = true;
            arguments.unit = value;
        } else if (is_option(argument, "--for", &value)) {
            take_value(argc, argv, &index, value, &arguments.duration, &arguments.for_twice);
        } else if (is_option(argument, "--load", &value)) {
            take_value(argc, argv, &index, value, &arguments.load, &arguments.load_twice);
        } else if (is_option(argument, "--period", &value)) {
            take_value(argc, argv, &index, value, &arguments.period, &arguments.period_twice);
        } else if (is_option(argument, "--each", &value)) {
            take_value(argc, argv, &index, value, &arguments.each, &arguments.each_twice);
        } else if (is_option(argument, "--record", &value)) {
            take_value(argc, argv, &index, value, &arguments.record, &arguments.record_twice);
        } else if (is_option(argument, "--kinds", &value)) {
            take_value(argc, argv, &index, value, &arguments.kinds, &arguments.kinds_twice);
        } else if (is_option(argument, "--pin", &value)) {
            arguments.pin = true;
            arguments.pin_value = arguments.pin_value ? arguments.pin_value : value;
        } else if (is_answered_option(argument)) {
            // Answered only as the first argument, before this.
        } else if (looks_like_option(argument)) {
            arguments.unknown = arguments.unknown ? arguments.unknown : argument;
        } else if (arguments.count == nullptr) {
            arguments.count = argument;
        }
    }
    return arguments;
}

bool read_kinds(const char* text, unsigned* kinds)
{
    *kinds = 0;
    for (const char* item = text;; ++item) {
        const char* end = std::strchr(item, ',');
        const size_t length = end ? static_cast<size_t>(end - item) : std::strlen(item);
        unsigned named = 0;
        if (length == 3 && std::strncmp(item, "all", 3) == 0)
            named = all_kinds;
        for (int kind = 0; kind < kind_count; ++kind)
            if (std::strlen(kind_table[kind].name) == length && std::strncmp(item, kind_table[kind].name, length) == 0)
                named = 1u << kind;
        if (named == 0)
            return false;
        *kinds |= named;
        if (end == nullptr)
            return true;
        item = end;
    }
}

// A whole number above 0, alone or followed by s, m or h (and ms where
// `milliseconds` allows it), in milliseconds, at most `longest_ms`.
static bool read_time(const char* text, bool milliseconds, long long longest_ms, long long* ms)
{
    long long value = 0;
    const char* digit = text;
    for (; *digit >= '0' && *digit <= '9'; ++digit) {
        value = value * 10 + (*digit - '0');
        if (value > longest_ms)
            return false;
    }
    if (digit == text)
        return false;
    long long unit = 1000;
    if (milliseconds && digit[0] == 'm' && digit[1] == 's') {
        unit = 1;
        ++digit;
    } else if (*digit == 'm') {
        unit = 60LL * 1000;
    } else if (*digit == 'h') {
        unit = 3600LL * 1000;
    }
    if (*digit == 's' || *digit == 'm' || *digit == 'h')
        ++digit;
    if (*digit != '\0' || value == 0 || value > longest_ms / unit)
        return false;
    *ms = value * unit;
    return true;
}

bool read_duration(const char* text, long long* seconds)
{
    long long ms = 0;
    if (!read_time(text, false, longest_duration * 1000, &ms))
        return false;
    *seconds = ms / 1000;
    return true;
}

bool read_period(const char* text, long long* milliseconds)
{
    long long ms = 0;
    if (!read_time(text, true, longest_period_ms, &ms) || ms < shortest_period_ms)
        return false;
    *milliseconds = ms;
    return true;
}
