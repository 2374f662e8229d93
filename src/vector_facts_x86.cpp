// What an x86 processor and its operating system say about the vector units,
// and the full-unit stretches this build has for them.
#include <cpuid.h>

#include "vector_unit.h"
#include "worker_stretch.h"

extern const worker_stretch full_stretch_sse, full_stretch_avx, full_stretch_fma, full_stretch_avx512;

// XGETBV is only there where the system has turned on OSXSAVE; the caller
// asks first. Written as bytes, so that this file needs nothing beyond the
// program's own instruction set.
static unsigned long long read_xcr0()
{
    unsigned low, high;
    __asm__(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0));
    return static_cast<unsigned long long>(high) << 32 | low;
}

vector_facts read_vector_facts()
{
    vector_facts facts = {};
    facts.family = family_x86;
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        facts.cpuid1_ecx = ecx;
        facts.cpuid1_edx = edx;
    }
    if (__get_cpuid_max(0, nullptr) >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        facts.cpuid7_ebx = ebx;
    }
    if ((facts.cpuid1_ecx & (1u << 27)) != 0)
        facts.xcr0 = read_xcr0();
    return facts;
}

const worker_stretch* find_full_stretch(vector_unit unit)
{
    switch (unit) {
    case unit_sse:
        return &full_stretch_sse;
    case unit_avx:
        return &full_stretch_avx;
    case unit_fma:
        return &full_stretch_fma;
    case unit_avx512:
        return &full_stretch_avx512;
    default:
        return nullptr;
    }
}
