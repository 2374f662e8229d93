/*
 * Turns a number into a lane's bit pattern and back through a table of conversion functions
 * indexed by kind, and writes a set of kinds as names.
 */
#include "stretch/value_kinds.h"

#include <cstring>

#include "common/line_buffer.h"

namespace {

// The lane's bytes are the low ones of its bits, whatever the lane's width.
template <typename lane> lane_bits make_lane_as(double value)
{
    const lane narrow = static_cast<lane>(value);
    unsigned char bytes[sizeof narrow];
    std::memcpy(bytes, &narrow, sizeof narrow);
    lane_bits bits = 0;
    // Byte 0 goes lowest: 1.0f, stored as 00 00 80 3f on a little-endian processor, gives
    // 0x3f800000, with zeros above a 4-byte lane. Each byte is widened first, since an int could
    // not take an 8-byte lane's shifts.
    for (size_t i = 0; i < sizeof narrow; ++i)
        bits |= lane_bits{bytes[i]} << (8 * i);
    return bits;
}

template <typename lane> double read_lane_as(lane_bits bits)
{
    unsigned char bytes[sizeof(lane)];
    // For a 4-byte lane, bits 32 and up are ignored.
    for (size_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
    lane value;
    std::memcpy(&value, bytes, sizeof value);
    return static_cast<double>(value);
}

// Each kind's lanes made and read by its own C type, in the table's order.
struct lane_ways {
    lane_bits (*make)(double value);
    double (*read)(lane_bits bits);
};

#define VALUE_KIND_WAYS(name, type, ...) {make_lane_as<type>, read_lane_as<type>},
// Expanded from the same rows as the enumeration, so a kind's value is its index here.
const lane_ways kind_ways[kind_count] = {VALUE_KINDS(VALUE_KIND_WAYS)};
#undef VALUE_KIND_WAYS

bool is_kind(value_kind kind)
{
    return kind >= 0 && kind < kind_count;
}

}  // namespace

lane_bits make_lane_bits(value_kind kind, double value)
{
    // A kind out of range gives 0, the same as a true zero.
    return is_kind(kind) ? kind_ways[kind].make(value) : 0;
}

double read_lane_number(value_kind kind, lane_bits bits)
{
    return is_kind(kind) ? kind_ways[kind].read(bits) : 0;
}

void append_kind_names(line_buffer& line, unsigned kinds)
{
    const char* names[kind_count];
    for (int kind = 0; kind < kind_count; ++kind)
        names[kind] = kind_table[kind].name;
    // The mask keeps bits without a name out: 0x1b becomes 0x0b, float, double and int64.
    append_chosen_names(line, names, kind_count, kinds & all_kinds);
}
