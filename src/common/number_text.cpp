/*
 * Turns floats and bit patterns into short text, with snprintf for decimals and a digit table for
 * hexadecimal.
 */
#include "common/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

std::uint32_t bits_of(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

bool write_number(char (&text)[float_text_size], double value, int digits)
{
    if (std::isnan(value)) {
        std::snprintf(text, sizeof text, "nan");
        return false;
    }
    if (std::isinf(value)) {
        std::snprintf(text, sizeof text, value < 0 ? "-inf" : "inf");
        return false;
    }
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return true;
}

void append_hex(line_buffer& line, std::uint64_t bits, int digits)
{
    static const char hex[] = "0123456789abcdef";
    char text[17] = {};
    // Held to 1 to 16, so that the last byte of text stays the terminating zero; bits 0x1af with 2
    // digits give "af".
    const int shown = digits < 1 ? 1 : digits > 16 ? 16 : digits;
    for (int i = 0; i < shown; ++i)
        text[i] = hex[(bits >> (4 * (shown - 1 - i))) & 0xf];
    append(line, text);
}
