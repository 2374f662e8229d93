// The pieces of a JSON text, appended to a line_buffer with nothing a signal
// handler may not use: strings, keys and numbers.
#pragma once

#include <cstdint>

#include "common/line_buffer.h"

// A JSON string: quotes, backslashes and control characters escaped, and
// bytes that are not UTF-8 (a command line may hold any) as U+FFFD.
void append_json_string(line_buffer& line, const char* text);

// ,"key": before a value.
void append_key(line_buffer& line, const char* key);

// A whole number, or null where it is below 0 (unknown).
void append_count(line_buffer& line, long long number);

// A string, or null where it is empty (unknown).
void append_text_or_null(line_buffer& line, const char* text);

// Milliseconds as seconds with three decimals.
void append_seconds(line_buffer& line, long long milliseconds);

// Bits as the string "0x" and their low `digits` hexadecimal digits.
void append_bits(line_buffer& line, std::uint64_t bits, int digits);

// Thousandths (millidegrees, milliwatts) as a number with one decimal,
// rounded half away from zero.
void append_tenths_of_thousandths(line_buffer& line, long long thousandths);
