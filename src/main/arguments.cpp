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

namespace {

// What an option takes.
enum option_value : int {
    value_none,      // nothing; what follows "=" is kept to be refused (--pin)
    value_optional,  // what follows "=", or nothing (--full, --full=UNIT)
    value_required,  // what follows "=", or else the next argument, whatever it is ("" at the end of the line)
};

// vecload's options, one row each.
struct option_row {
    const char* name;
    option_value value;
    bool once;                             // given twice, it is refused
    const char* launch_arguments::*taken;  // where its value goes
    bool launch_arguments::*given;         // set where it stands, for an option whose value may be none
};

const option_row options[] = {
    {"--full", value_optional, true, &launch_arguments::unit, &launch_arguments::full},
    {"--kinds", value_required, true, &launch_arguments::kinds, nullptr},
    {"--for", value_required, true, &launch_arguments::duration, nullptr},
    {"--load", value_required, true, &launch_arguments::load, nullptr},
    {"--period", value_required, true, &launch_arguments::period, nullptr},
    {"--pin", value_none, false, &launch_arguments::pin_value, &launch_arguments::pin},
    {"--each", value_required, true, &launch_arguments::each, nullptr},
    {"--record", value_required, true, &launch_arguments::record, nullptr},
    {"--seed", value_required, true, &launch_arguments::seed, nullptr},
    {"--retests", value_required, true, &launch_arguments::retests, nullptr},
    {"--metrics", value_required, true, &launch_arguments::metrics, nullptr},
};

// Takes `row`'s option at argv[*index], with its value.
void take_option(const option_row& row, const char* value, int argc, const char* const* argv, int* index,
                 launch_arguments& arguments)
{
    const bool seen = row.given ? arguments.*row.given : arguments.*row.taken != nullptr;
    if (seen && row.once && arguments.twice == nullptr)
        arguments.twice = row.name;
    if (row.given)
        arguments.*row.given = true;
    if (row.value == value_required && value == nullptr)
        value = *index + 1 < argc ? argv[++*index] : "";
    // --pin keeps the first value it was wrongly given; the others their last.
    if (row.value != value_none || arguments.*row.taken == nullptr)
        arguments.*row.taken = value;
}

}  // namespace

launch_arguments read_arguments(int argc, const char* const* argv)
{
    launch_arguments arguments = {};
    bool options_ended = false;
    for (int index = 1; index < argc; ++index) {
        const char* argument = argv[index];
        const char* value = nullptr;
        const option_row* row = nullptr;
        for (const option_row& option : options)
            if (!options_ended && is_option(argument, option.name, &value))
                row = &option;
        if (row) {
            take_option(*row, value, argc, argv, &index, arguments);
        } else if (options_ended) {
            // After "--" every argument is a plain one, as POSIX tools read them.
            arguments.count = arguments.count ? arguments.count : argument;
        } else if (std::strcmp(argument, "--") == 0) {
            options_ended = true;
        } else if (is_answered_option(argument)) {
            arguments.answered = arguments.answered ? arguments.answered : argument;
        } else if (looks_like_option(argument)) {
            arguments.unknown = arguments.unknown ? arguments.unknown : argument;
        } else if (arguments.count == nullptr) {
            arguments.count = argument;
        }
    }
    return arguments;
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

bool read_seed(const char* text, unsigned long long* seed)
{
    const bool hexadecimal = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digit = hexadecimal ? text + 2 : text;
    const unsigned base = hexadecimal ? 16 : 10;
    unsigned long long value = 0;
    const char* first = digit;
    for (;; ++digit) {
        const char c = *digit;
        unsigned d = 0;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (hexadecimal && c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (hexadecimal && c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        if (value > (~0ULL - d) / base)
            return false;
        value = value * base + d;
    }
    if (digit == first || *digit != '\0')
        return false;
    *seed = value;
    return true;
}

bool read_retests(const char* text, int* retests)
{
    int value = 0;
    const char* digit = text;
    for (; *digit >= '0' && *digit <= '9'; ++digit) {
        value = value * 10 + (*digit - '0');
        if (value > most_retests)
            return false;
    }
    if (digit == text || *digit != '\0')
        return false;
    *retests = value;
    return true;
}
