// A line of text built in a caller's buffer, for the program's own messages:
// what fits is kept, the rest dropped, and the newline always ends it.
#pragma once

#include <cstddef>

struct line_buffer {
    char* text;
    size_t size;  // room for the text, the newline kept apart
    size_t length;
};

// An empty line in `text`, which holds `size` bytes (at least 1).
inline line_buffer start_line(char* text, size_t size)
{
    text[0] = '\0';
    return {text, size - 1, 0};
}

inline void append(line_buffer& line, const char* text)
{
    for (; *text && line.length + 1 < line.size; ++text)
        line.text[line.length++] = *text;
    line.text[line.length] = '\0';
}

// A number in decimal, with nothing a signal handler may not use.
inline void append_decimal(line_buffer& line, unsigned long long number)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    char text[24];
    for (int i = 0; i < count; ++i)
        text[i] = digits[count - 1 - i];
    text[count] = '\0';
    append(line, text);
}

// A number at or above 0 with two decimals, rounded, likewise.
inline void append_hundredths(line_buffer& line, double number)
{
    const double scaled = number > 0 ? number * 100 : 0;
    unsigned long long hundredths = static_cast<unsigned long long>(scaled);
    if (scaled - static_cast<double>(hundredths) >= 0.5)
        ++hundredths;
    append_decimal(line, hundredths / 100);
    append(line, hundredths % 100 < 10 ? ".0" : ".");
    append_decimal(line, hundredths % 100);
}

// The user's own text, quoted and cut to 40 characters, with anything a
// terminal would act on shown as "?".
inline void append_quoted(line_buffer& line, const char* text)
{
    append(line, "\"");
    char shown[2] = {0, 0};
    for (int count = 0; *text && count < 40; ++text, ++count) {
        const unsigned char c = static_cast<unsigned char>(*text);
        shown[0] = c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
        append(line, shown);
    }
    append(line, *text ? "...\"" : "\"");
}

// The names of `chosen` (bit i for names[i], of `count` at most 32) as a
// list: "a, b and c"; nothing for none.
inline void append_chosen_names(line_buffer& line, const char* const* names, int count, unsigned chosen)
{
    int left = 0;
    for (int i = 0; i < count; ++i)
        left += (chosen >> i) & 1u;
    for (int i = 0; i < count; ++i) {
        if ((chosen & (1u << i)) == 0)
            continue;
        append(line, names[i]);
        --left;
        append(line, left > 1 ? ", " : left == 1 ? " and " : "");
    }
}

// Ends the line with its newline; returns its length.
inline size_t end_line(line_buffer& line)
{
    if (line.size >= 1) {
        line.text[line.length++] = '\n';
        line.text[line.length] = '\0';
    }
    return line.length;
}
