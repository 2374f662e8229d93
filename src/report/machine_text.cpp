/*
 * Turns integer readings of clock, temperature and power into short text with units, and maps a
 * hypervisor's signature to a name. Figures are rounded in integer arithmetic, then appended to
 * the caller's line with the unit after the digits. The lookup touches no line: it returns a
 * constant string, never null.
 */
#include "report/machine_text.h"

#include <cstring>

namespace {

// A whole number of `value` / `unit`, rounded half away from zero.
void append_rounded(line_buffer& line, long long value, long long unit)
{
    const bool negative = value < 0;
    // Negating in unsigned arithmetic gives the size of even the lowest long long, whose signed
    // negation would overflow.
    const unsigned long long size =
        negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    const unsigned long long rounded =
        (size + static_cast<unsigned long long>(unit) / 2) / static_cast<unsigned long long>(unit);
    // -400 over 1000 rounds to 0 and gets no sign, so "-0" never appears; -500 becomes "-1".
    if (negative && rounded > 0)
        append(line, "-");
    append_decimal(line, rounded);
}

void append_hundredths_of(line_buffer& line, long long khz)
{
    // 3194999 kHz gives 319 hundredths, "3.19"; 3050000 gives 305, whose 5 needs the padded ".0"
    // to read "3.05". A negative clock counts as 0.
    const unsigned long long hundredths = (static_cast<unsigned long long>(khz > 0 ? khz : 0) + 5000) / 10000;
    append_decimal(line, hundredths / 100);
    append(line, hundredths % 100 < 10 ? ".0" : ".");
    append_decimal(line, hundredths % 100);
}

}  // namespace

void append_clock(line_buffer& line, long long khz)
{
    append_hundredths_of(line, khz);
    append(line, " GHz");
}

void append_clock_range(line_buffer& line, long long least, long long most, long long middle)
{
    // Cross-multiplied to stay in integers: 3000000 and 3030000 kHz are exactly 1 % apart and
    // still give one figure.
    if (most * 100 <= least * 101) {
        append_clock(line, middle);
        return;
    }
    append_hundredths_of(line, least);
    append(line, "\xe2\x80\x93");  // an en dash
    append_clock(line, most);
}

void append_celsius(line_buffer& line, long long millicelsius)
{
    append_rounded(line, millicelsius, 1000);
    // Split in two because C is a hexadecimal digit and would otherwise be read as part of the
    // \xb0 escape.
    append(line,
           " \xc2\xb0"
           "C");
}

void append_watts(line_buffer& line, long long milliwatts)
{
    append_rounded(line, milliwatts, 1000);
    append(line, " W");
}

const char* name_hypervisor(const char* signature)
{
    // As each vendor documents its leaf 0x40000000.
    static const struct {
        const char* signature;
        const char* name;
    } known[] = {
        {"KVMKVMKVM", "KVM"},           {"Microsoft Hv", "Hyper-V"}, {"VMwareVMware", "VMware"},
        {"XenVMMXenVMM", "Xen"},        {"TCGTCGTCGTCG", "QEMU"},    {"bhyve bhyve", "bhyve"},
        {"VBoxVBoxVBox", "VirtualBox"}, {"ACRNACRNACRN", "ACRN"},    {" lrpepyh  vr", "Parallels"},
    };
    for (const auto& one : known)
        if (std::strcmp(one.signature, signature) == 0)
            return one.name;
    return "";
}
