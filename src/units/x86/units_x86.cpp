// The x86 vector units, widest first, each with what it needs and its
// full-unit stretch, and what the processor and its operating system say.
#include <cpuid.h>

#include "stretch/worker_stretch.h"
#include "units/vector_unit.h"
#include "units/x86/copy_ways_avx.h"
#include "units/x86/copy_ways_avx512.h"
#include "units/x86/copy_ways_sse.h"
#include "units/x86/full_stretch_avx.h"
#include "units/x86/full_stretch_avx512.h"
#include "units/x86/full_stretch_fma.h"
#include "units/x86/full_stretch_sse.h"

namespace {

// CPUID and XCR0 bits, as the processor's manuals number them.
constexpr unsigned edx_sse = 1u << 25, edx_sse2 = 1u << 26;
constexpr unsigned ecx_ssse3 = 1u << 9, ecx_fma = 1u << 12, ecx_sse41 = 1u << 19, ecx_avx = 1u << 28;
constexpr unsigned ebx_avx2 = 1u << 5, ebx_avx512f = 1u << 16, ebx_avx512dq = 1u << 17, ebx_avx512bw = 1u << 30;
constexpr unsigned long long xcr0_avx = 0x6;      // XMM and YMM state
constexpr unsigned long long xcr0_avx512 = 0xe6;  // and the opmask, ZMM_Hi256 and Hi16_ZMM state

// What the kinds and ways need beyond their unit.
constexpr feature_bits nothing_more = {};
constexpr feature_bits sse2 = {.cpuid1_edx = edx_sse2}, sse41 = {.cpuid1_ecx = ecx_sse41, .cpuid1_edx = edx_sse2};
constexpr feature_bits ssse3 = {.cpuid1_ecx = ecx_ssse3, .cpuid1_edx = edx_sse2};
constexpr feature_bits avx2 = {.cpuid7_ebx = ebx_avx2}, avx512dq = {.cpuid7_ebx = ebx_avx512dq};
constexpr feature_bits avx512bw = {.cpuid7_ebx = ebx_avx512bw};

// The AVX unit's ways, which the FMA unit copies by too.
#define AVX_WAYS                                                                                                   \
    {                                                                                                              \
        {&copy_way_avx_aligned, nothing_more}, {&copy_way_avx_split, nothing_more},                                \
            {&copy_way_avx_streaming, nothing_more}, {&copy_way_avx_permute, avx2}, {&copy_way_avx_shuffle, avx2}, \
            {&copy_way_avx_gather, avx2},                                                                          \
        {                                                                                                          \
            &copy_way_string, nothing_more                                                                         \
        }                                                                                                          \
    }

// Each unit with what it needs, its stretch of each kind with what that
// needs beyond the unit (and what to call it), and its ways of copying in
// the order the workers take them, with what each needs.
const vector_unit units[] = {
    {.name = "avx512",
     .instructions = "AVX-512F",
     .registers = "AVX-512",
     .needs = {.cpuid7_ebx = ebx_avx512f, .xcr0 = xcr0_avx512},
     .lanes = {.float_lanes = {.stretch = &full_stretch_avx512},
               .double_lanes = {.stretch = &full_stretch_avx512_double},
               .int32_lanes = {.stretch = &full_stretch_avx512_int32},
               .int64_lanes = {.stretch = &full_stretch_avx512_int64, .instructions = "AVX-512DQ", .needs = avx512dq}},
     .ways = {{&copy_way_avx512_aligned, nothing_more},
              {&copy_way_avx512_split, nothing_more},
              {&copy_way_avx512_streaming, nothing_more},
              {&copy_way_avx512_permute, nothing_more},
              {&copy_way_avx512_shuffle, avx512bw},
              {&copy_way_avx512_gather, nothing_more},
              {&copy_way_string, nothing_more}}},
    {.name = "fma",
     .instructions = "AVX and FMA3",
     .registers = "AVX",
     .needs = {.cpuid1_ecx = ecx_avx | ecx_fma, .xcr0 = xcr0_avx},
     .lanes = {.float_lanes = {.stretch = &full_stretch_fma},
               .double_lanes = {.stretch = &full_stretch_fma_double},
               .int32_lanes = {.stretch = &full_stretch_fma_int32, .instructions = "AVX2", .needs = avx2},
               .int64_lanes = {.stretch = &full_stretch_fma_int64, .instructions = "AVX2", .needs = avx2}},
     .ways = AVX_WAYS},
    {.name = "avx",
     .instructions = "AVX",
     .registers = "AVX",
     .needs = {.cpuid1_ecx = ecx_avx, .xcr0 = xcr0_avx},
     .lanes = {.float_lanes = {.stretch = &full_stretch_avx},
               .double_lanes = {.stretch = &full_stretch_avx_double},
               .int32_lanes = {.stretch = &full_stretch_avx_int32, .instructions = "AVX2", .needs = avx2},
               .int64_lanes = {.stretch = &full_stretch_avx_int64, .instructions = "AVX2", .needs = avx2}},
     .ways = AVX_WAYS},
    {.name = "sse",
     .instructions = "SSE",
     .registers = "SSE",
     .needs = {.cpuid1_edx = edx_sse},
     .lanes = {.float_lanes = {.stretch = &full_stretch_sse},
               .double_lanes = {.stretch = &full_stretch_sse_double, .instructions = "SSE2", .needs = sse2},
               .int32_lanes = {.stretch = &full_stretch_sse_int32, .instructions = "SSE4.1", .needs = sse41},
               .int64_lanes = {.stretch = &full_stretch_sse_int64, .instructions = "SSE2", .needs = sse2}},
     .ways = {{&copy_way_sse_aligned, sse2},
              {&copy_way_sse_split, sse2},
              {&copy_way_sse_streaming, sse2},
              {&copy_way_sse_permute, sse2},
              {&copy_way_sse_shuffle, ssse3},
              {&copy_way_string, nothing_more}}},
};

// XGETBV is only there where the system has turned on OSXSAVE; the caller
// asks first. Written as bytes, so that this file needs nothing beyond the
// program's own instruction set.
unsigned long long read_xcr0()
{
    unsigned low, high;
    __asm__(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0));
    return static_cast<unsigned long long>(high) << 32 | low;
}

}  // namespace

unit_table find_unit_table()
{
    return {family_x86, units, static_cast<int>(sizeof units / sizeof units[0])};
}

vector_facts read_vector_facts()
{
    vector_facts facts = {};
    facts.family = family_x86;
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        facts.bits.cpuid1_ecx = ecx;
        facts.bits.cpuid1_edx = edx;
    }
    if (__get_cpuid_max(0, nullptr) >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        facts.bits.cpuid7_ebx = ebx;
        facts.bits.cpuid7_ecx = ecx;
        if (eax >= 1) {
            __cpuid_count(7, 1, eax, ebx, ecx, edx);
            facts.bits.cpuid7_1_eax = eax;
        }
    }
    if (__get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx))
        facts.bits.extended1_ecx = ecx;
    if ((facts.bits.cpuid1_ecx & ecx_osxsave) != 0)
        facts.bits.xcr0 = read_xcr0();
    return facts;
}
