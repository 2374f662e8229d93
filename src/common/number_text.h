// Numbers as the lines and the record write them: a float with enough digits
// to tell it apart from every other, and bits in hexadecimal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/line_buffer.h"

// A float's bits; a lane is wrong where they differ from those due.
std::uint32_t bits_of(float value);

// Room for any float or double that write_number writes.
enum { float_text_size = 32 };

// `value` with `digits` significant digits (9 tell every float apart, 17
// every double) into `text`; "nan", "inf" or "-inf" where it is not finite,
// spelled out as runtimes do not agree on them. Returns whether it is a
// finite number.
bool write_number(char (&text)[float_text_size], double value, int digits);

// The low `digits` hexadecimal digits of `bits`, lowercase, with nothing a
// signal handler may not use.
void append_hex(line_buffer& line, std::uint64_t bits, int digits);
