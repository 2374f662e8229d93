// The x86 groups of instructions beside the vector units, each with what
// the processor must have for it, in the order each check takes them; and
// what tells one model of processor from another.
#include <cpuid.h>

#include "units/instruction_groups.h"
#include "units/plain_groups.h"
#include "units/x86/aes_aesni.h"
#include "units/x86/bf16_avx512.h"
#include "units/x86/bit_ops_bmi.h"
#include "units/x86/carry_adx.h"
#include "units/x86/clmul_pclmul.h"
#include "units/x86/crc32_sse42.h"
#include "units/x86/fused_scalar_fma.h"
#include "units/x86/half_f16c.h"
#include "units/x86/sha256_shani.h"
#include "units/x86/vaes_avx2.h"
#include "units/x86/vaes_avx512.h"
#include "units/x86/vpclmul_avx.h"
#include "units/x86/wide_divide_x86.h"
#include "units/x86/x87_x86.h"

namespace {

// CPUID bits, as the processor's manuals number them.
constexpr unsigned ecx_pclmul = 1u << 1, ecx_ssse3 = 1u << 9, ecx_fma = 1u << 12, ecx_sse41 = 1u << 19,
                   ecx_sse42 = 1u << 20, ecx_popcnt = 1u << 23, ecx_aes = 1u << 25, ecx_avx = 1u << 28,
                   ecx_f16c = 1u << 29;
// Leaf 1 again, but from EDX, so it belongs in .cpuid1_edx.
constexpr unsigned edx_sse2 = 1u << 26;
// These and the next line's bits are EBX of leaf 7, subleaf 0.
constexpr unsigned ebx_bmi1 = 1u << 3, ebx_bmi2 = 1u << 8, ebx_adx = 1u << 19, ebx_sha = 1u << 29;
// The literal must stay unsigned, as bit 31 does not fit a signed int's positive range.
constexpr unsigned ebx_avx2 = 1u << 5, ebx_avx512f = 1u << 16, ebx_avx512vl = 1u << 31;
// ECX of leaf 7. Bit 9 here has the same value as ecx_ssse3 of leaf 1, so a mask put in the wrong
// .needs field compiles and tests another feature.
constexpr unsigned ecx_vaes = 1u << 9, ecx_vpclmulqdq = 1u << 10;
// EAX of leaf 7's subleaf 1.
constexpr unsigned eax1_avx512_bf16 = 1u << 5;
// ECX of the extended leaf 0x80000001.
constexpr unsigned extended_lzcnt = 1u << 5;
// The register states the operating system has enabled: 0x6 is bits 1 and 2, XMM and the upper YMM
// halves; 0xe6 adds bits 5 to 7 for the mask registers and the rest of ZMM.
constexpr unsigned long long xcr0_avx = 0x6, xcr0_avx512 = 0xe6;

// A name repeats across checks ("sse2" stands under both group_fpu and group_convert), so it
// identifies an entry only together with its check. Entries that use YMM or ZMM registers ask for
// XCR0 beside the CPUID bits, since a processor can have instructions whose registers the system
// has not enabled. The "aes" entry gives a cipher where the others give a run_round.
const instruction_group groups[] = {
    {.name = "integer", .check = group_scalar, .needs = {.cpuid1_edx = edx_sse2}, .run_round = run_plain_integer_round},
    {.name = "wide", .check = group_scalar, .run_round = run_wide_divide_round},
    {.name = "bits",
     .instructions = "POPCNT, LZCNT, BMI1 and BMI2",
     .check = group_scalar,
     .needs = {.cpuid1_ecx = ecx_popcnt, .cpuid7_ebx = ebx_bmi1 | ebx_bmi2, .extended1_ecx = extended_lzcnt},
     .run_round = run_bit_ops_round},
    {.name = "adx",
     .instructions = "ADX",
     .check = group_scalar,
     .needs = {.cpuid7_ebx = ebx_adx},
     .run_round = run_carry_chains_round},
    {.name = "sse2",
     .instructions = "SSE2",
     .check = group_fpu,
     .needs = {.cpuid1_edx = edx_sse2},
     .run_round = run_plain_fpu_round},
    {.name = "fma",
     .instructions = "FMA3",
     .check = group_fpu,
     .needs = {.cpuid1_ecx = ecx_fma | ecx_avx, .xcr0 = xcr0_avx},
     .run_round = run_fma_round},
    {.name = "x87", .check = group_fpu, .run_round = run_x87_round, .agreed = &x87_transcendentals},
    {.name = "sse2",
     .instructions = "SSE2",
     .check = group_convert,
     .needs = {.cpuid1_edx = edx_sse2},
     .run_round = run_plain_convert_round},
    {.name = "f16c",
     .instructions = "F16C",
     .check = group_convert,
     .needs = {.cpuid1_ecx = ecx_f16c | ecx_avx, .xcr0 = xcr0_avx},
     .run_round = run_f16c_round},
    {.name = "bf16",
     .instructions = "AVX-512 BF16",
     .check = group_convert,
     .needs = {.cpuid7_ebx = ebx_avx512f | ebx_avx512vl, .cpuid7_1_eax = eax1_avx512_bf16, .xcr0 = xcr0_avx512},
     .run_round = run_bf16_round},
    {.name = "aes",
     .instructions = "AES-NI",
     .check = group_crypto,
     .needs = {.cpuid1_ecx = ecx_aes, .cpuid1_edx = edx_sse2},
     .cipher = &aesni_cipher},
    {.name = "pclmulqdq",
     .instructions = "PCLMULQDQ",
     .check = group_crypto,
     .needs = {.cpuid1_ecx = ecx_pclmul, .cpuid1_edx = edx_sse2},
     .run_round = run_pclmul_round},
    {.name = "vaes",
     .instructions = "VAES and AVX-512F",
     .check = group_crypto,
     .needs = {.cpuid7_ebx = ebx_avx512f, .cpuid7_ecx = ecx_vaes, .xcr0 = xcr0_avx512},
     .run_round = run_vaes_round},
    {.name = "vaes256",
     .instructions = "VAES and AVX2",
     .check = group_crypto,
     .needs = {.cpuid1_ecx = ecx_aes | ecx_avx, .cpuid7_ebx = ebx_avx2, .cpuid7_ecx = ecx_vaes, .xcr0 = xcr0_avx},
     .run_round = run_vaes256_round},
    {.name = "vpclmulqdq",
     .instructions = "VPCLMULQDQ and AVX2",
     .check = group_crypto,
     .needs = {.cpuid1_ecx = ecx_avx, .cpuid7_ebx = ebx_avx2, .cpuid7_ecx = ecx_vpclmulqdq, .xcr0 = xcr0_avx},
     .run_round = run_vpclmul_round},
    {.name = "sha",
     .instructions = "SHA",
     .check = group_crypto,
     .needs = {.cpuid1_ecx = ecx_ssse3 | ecx_sse41, .cpuid7_ebx = ebx_sha},
     .run_round = run_shani_round},
    {.name = "crc32",
     .instructions = "SSE4.2",
     .check = group_crypto,
     .needs = {.cpuid1_ecx = ecx_sse42},
     .run_round = run_sse42_crc_round},
};

}  // namespace

// The array has static storage, so it outlives every caller, and the count follows the table when
// an entry is added.
group_table find_instruction_groups()
{
    return {groups, static_cast<int>(sizeof groups / sizeof groups[0])};
}

// Leaf 0x1A describes the core that executes it, so on a hybrid processor the result depends on
// where the calling thread runs.
std::uint64_t read_model_signature()
{
    // Zeros stand if leaf 1 cannot be read, as __get_cpuid then leaves its outputs alone.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    // Saved now because the second query overwrites eax.
    const unsigned signature = eax;
    // A hybrid part's core type and native model (leaf 0x1A).
    unsigned core = 0;
    // The highest basic leaf is checked first, as a query beyond it can return another leaf's
    // data; without 0x1A, core stays 0.
    if (__get_cpuid_max(0, nullptr) >= 0x1a) {
        __cpuid_count(0x1a, 0, eax, ebx, ecx, edx);
        core = eax;
    }
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. A core of
    // 0x40000001 and a signature of 0x000906a3 give 0x40000001000906a3.
    return static_cast<std::uint64_t>(core) << 32 | signature;
}
