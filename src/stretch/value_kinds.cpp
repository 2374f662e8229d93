#include "stretch/value_kinds.h"

#include <cstring>

#include "common/line_buffer.h"

namespace {

// The lane's bytes are the low ones of its bits, whatever the lane's width.
template <typename lane> lane_bits make_bits(double value)
{
    const lane narrow = static_cast<lane>(value);
    unsigned char bytes[sizeof narrow];
    std::memcpy(bytes, &narrow, sizeof narrow);
    lane_bits bits = 0;
    for (size_t i = 0; i < sizeof narrow; ++i)
        bits |= lane_bits{bytes[i]} << (8 * i);
    return bits;
}

template <typename lane> double read_number(lane_bits bits)
{
    unsigned char bytes[sizeof(lane)];
    for (size_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
    lane value;
    std::memcpy(&value, bytes, sizeof value);
    return static_cast<double>(value);
}

}  // namespace

lane_bits make_lane_bits(value_kind kind, double value)
{
    switch (kind) {
#define VALUE_KIND_MAKE(name, type, ...) \
    case kind_##name:                    \
        return make_bits<type>(value);
        VALUE_KINDS(VALUE_KIND_MAKE)
#undef VALUE_KIND_MAKE
    case kind_count:
        break;
    }
    return 0;
}

double read_lane_number(value_kind kind, lane_bits bits)
{
    switch (kind) {
#define VALUE_KIND_READ(name, type, ...) \
    case kind_##name:                    \
        return read_number<type>(bits);
        VALUE_KINDS(VALUE_KIND_READ)
#undef VALUE_KIND_READ
    case kind_count:
        break;
    }
    return 0;
}

void append_kind_names(line_buffer& line, unsigned kinds)
{
    const char* names[kind_count];
    for (int kind = 0; kind < kind_count; ++kind)
        names[kind] = kind_table[kind].name;
    append_chosen_names(line, names, kind_count, kinds & all_kinds);
}
