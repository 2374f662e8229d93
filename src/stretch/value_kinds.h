// The kinds of arithmetic a unit's lanes do (--kinds), one row each, in the
// order the workers take them in turn. Everything that tells the kinds
// apart follows from these rows: the enumeration, the lanes' check of each
// kind (checks/lanes_check), the lane's width, and how a value is written. What a unit needs to run a kind is the unit's own, in its row of
// its family's table (units/<family>/units_<family>.cpp).
#pragma once

#include <cstdint>

#include "common/lane_bits.h"

// Declared alone: each unit's file, compiled for its unit, includes this,
// and must take no inline function of the rest of the program with it.
struct line_buffer;

// X(name, C type of a lane, integer, significand bits, decimal digits): an
// integer's significand is its whole lane; the decimal digits tell every
// floating-point value of the kind apart, and an integer, which has none,
// is written in hexadecimal of its lane's width in the lines, and as its
// unsigned decimal in the record.
#define VALUE_KINDS(X)                   \
    X(float, float, false, 24, 9)        \
    X(double, double, false, 53, 17)     \
    X(int32, std::uint32_t, true, 32, 0) \
    X(int64, std::uint64_t, true, 64, 0)

#define VALUE_KIND_ENUMERATOR(name, ...) kind_##name,
enum value_kind : int { VALUE_KINDS(VALUE_KIND_ENUMERATOR) kind_count };
#undef VALUE_KIND_ENUMERATOR

struct kind_traits {
    const char* name;      // as --kinds takes it
    int lane_bytes;        // 4 or 8
    bool integer;          // or floating point
    int significand_bits;  // the hidden bit included; an integer's whole width
    int decimal_digits;    // significant digits that tell every value apart; 0 for an integer
};

#define VALUE_KIND_ROW(name, type, integer, significand, digits) {#name, sizeof(type), integer, significand, digits},
constexpr kind_traits kind_table[kind_count] = {VALUE_KINDS(VALUE_KIND_ROW)};
#undef VALUE_KIND_ROW

// Every kind, bit k for kind k; and the kind of a run without --kinds,
// whose lines keep the form they had before there were others.
constexpr unsigned all_kinds = (1u << kind_count) - 1;
constexpr value_kind default_kind = kind_float;

constexpr const kind_traits& find_kind_traits(value_kind kind)
{
    return kind_table[kind];
}

constexpr int find_lane_bytes(value_kind kind)
{
    return kind_table[kind].lane_bytes;
}

// The bits of a lane of `kind`, as a mask of a lane_bits.
constexpr lane_bits find_lane_mask(value_kind kind)
{
    return ~lane_bits{0} >> (64 - 8 * kind_table[kind].lane_bytes);
}

// A number that a lane of `kind` holds exactly (a floating-point kind's
// value, or an integer's within its range) as the lane's bits, and a lane's
// bits as a number (an int64 above 2^53 rounded); each by the kind's own C
// type.
lane_bits make_lane_bits(value_kind kind, double value);
double read_lane_number(value_kind kind, lane_bits bits);

// The kinds of `kinds` (bit k for kind k) by name, in the table's order:
// "float, double and int64"; nothing for none.
void append_kind_names(line_buffer& line, unsigned kinds);
