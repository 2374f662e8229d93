/*
 * Makes pseudo-random x86 machine code from a seed, with the register state it starts from and a
 * mask of the state bits worth comparing afterwards. A constexpr table describes the instructions:
 * encoding, processor features needed, flags read, written and left undefined. make_code_sequence
 * filters that table by the features allowed, then writes an entry, a body of chosen rows, an end
 * and a landing into one buffer. make_sequence_snapshot fills the starting registers and scratch,
 * and enter_code_sequence calls the code with a frame. The choices are drawn from a 64-bit state
 * passed by reference, so adding or moving a draw changes what follows it. The body leaves rbx and
 * rsp alone, because the end finds the frame through rbx.
 */
#include "units/x86/code_sequences_x86.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/made_once.h"
#include "common/seed_mix.h"
#include "units/vector_unit.h"

namespace {

constexpr bool wide_mode = sizeof(void*) == 8;  // x86-64: sixteen registers and REX; else 32-bit x86

// CPUID bits, as the processor's manuals number them.
constexpr unsigned ecx_sse3 = 1u << 0, ecx_pclmul = 1u << 1, ecx_ssse3 = 1u << 9, ecx_fma = 1u << 12,
                   ecx_sse41 = 1u << 19, ecx_sse42 = 1u << 20, ecx_popcnt = 1u << 23, ecx_aes = 1u << 25,
                   ecx_avx = 1u << 28, ecx_f16c = 1u << 29;
// Apart from the list above but in the same register, CPUID leaf 1's ecx; it is tested through
// cpuid1_ecx like the others.
constexpr unsigned ecx_movbe = 1u << 22;
constexpr unsigned edx_sse2 = 1u << 26;
constexpr unsigned ebx_bmi1 = 1u << 3, ebx_avx2 = 1u << 5, ebx_bmi2 = 1u << 8, ebx_adx = 1u << 19, ebx_sha = 1u << 29;
// These are bits of leaf 7's ecx, not leaf 1's, hence the 7 in their names; they belong in
// cpuid7_ecx, and in cpuid1_ecx they would test unrelated features.
constexpr unsigned ecx7_vaes = 1u << 9, ecx7_vpclmulqdq = 1u << 10;
constexpr unsigned extended_lahf = 1u << 0, extended_lzcnt = 1u << 5;
// XCR0's bits 1 and 2, the xmm and ymm state. AVX needs both, because CPUID tells what the
// processor can do and XCR0 whether the operating system saves the registers.
constexpr unsigned long long xcr0_avx = 0x6;

// An empty set asks for nothing. It is the default of integer(), so the baseline integer rows
// share it.
constexpr feature_bits no_needs = {};
constexpr feature_bits sse2 = {.cpuid1_edx = edx_sse2};
constexpr feature_bits sse3 = {.cpuid1_ecx = ecx_sse3};
constexpr feature_bits ssse3 = {.cpuid1_ecx = ecx_ssse3};
constexpr feature_bits sse41 = {.cpuid1_ecx = ecx_sse41};
constexpr feature_bits sse42 = {.cpuid1_ecx = ecx_sse42};
constexpr feature_bits popcnt = {.cpuid1_ecx = ecx_popcnt};
constexpr feature_bits lzcnt = {.extended1_ecx = extended_lzcnt};
constexpr feature_bits lahf = {.extended1_ecx = extended_lahf};
constexpr feature_bits movbe = {.cpuid1_ecx = ecx_movbe};
constexpr feature_bits bmi1 = {.cpuid7_ebx = ebx_bmi1};
constexpr feature_bits bmi2 = {.cpuid7_ebx = ebx_bmi2};
constexpr feature_bits adx = {.cpuid7_ebx = ebx_adx};
constexpr feature_bits aes = {.cpuid1_ecx = ecx_aes};
constexpr feature_bits pclmul = {.cpuid1_ecx = ecx_pclmul};
// The SHA rows ask for SSSE3 and SSE4.1 as well as the SHA bit itself, so a feature set that
// leaves out either of those drops the SHA instructions too.
constexpr feature_bits sha = {.cpuid1_ecx = ecx_ssse3 | ecx_sse41, .cpuid7_ebx = ebx_sha};
// The AVX sets from here on carry xcr0 as well as the CPUID bit, so that no VEX vector row is
// chosen where the ymm state is not enabled.
constexpr feature_bits avx = {.cpuid1_ecx = ecx_avx, .xcr0 = xcr0_avx};
constexpr feature_bits avx2 = {.cpuid1_ecx = ecx_avx, .cpuid7_ebx = ebx_avx2, .xcr0 = xcr0_avx};
constexpr feature_bits fma = {.cpuid1_ecx = ecx_avx | ecx_fma, .xcr0 = xcr0_avx};
constexpr feature_bits f16c = {.cpuid1_ecx = ecx_avx | ecx_f16c, .xcr0 = xcr0_avx};
// The VEX forms of the AES instructions need both bits: AES for the operation and AVX for the
// encoding. The legacy forms above ask for AES alone.
constexpr feature_bits avx_aes = {.cpuid1_ecx = ecx_avx | ecx_aes, .xcr0 = xcr0_avx};
constexpr feature_bits avx_pclmul = {.cpuid1_ecx = ecx_avx | ecx_pclmul, .xcr0 = xcr0_avx};
// The 256-bit forms have a CPUID bit of their own in leaf 7. The 128-bit VEX rows use avx_aes
// instead, which is why vaesenc stands in the table twice with different needs.
constexpr feature_bits vaes = {.cpuid1_ecx = ecx_avx, .cpuid7_ecx = ecx7_vaes, .xcr0 = xcr0_avx};
constexpr feature_bits vpclmul = {.cpuid1_ecx = ecx_avx, .cpuid7_ecx = ecx7_vpclmulqdq, .xcr0 = xcr0_avx};

// What the integer instructions do to the flags.
constexpr unsigned all_flags = flags_arithmetic;
// AF is missing here because and, or, xor and test leave it undefined. The rows pass flag_af as
// their undefined flags, so it is tracked as unknown, not as unchanged.
constexpr unsigned logic_written = flag_cf | flag_pf | flag_zf | flag_sf | flag_of;  // AF undefined
// inc and dec leave CF as it was. A CF that was undefined before them therefore stays undefined,
// which follows from its absence from the written flags.
constexpr unsigned no_carry = all_flags & ~flag_cf;                                  // inc, dec
constexpr unsigned multiply_undefined = flag_pf | flag_af | flag_zf | flag_sf;       // mul, imul
constexpr unsigned shift_undefined = flag_af | flag_of;  // at the worst count (OF past a count of one)
// CF and ZF are the two arithmetic flags lzcnt and tzcnt define; with writes given as all flags,
// integer() takes these four away and leaves those two.
constexpr unsigned count_undefined = flag_of | flag_sf | flag_pf | flag_af;  // lzcnt, tzcnt
// ZF is absent because the bit tests leave it unchanged: it belongs neither to their written flags
// nor to their undefined ones.
constexpr unsigned bit_undefined = flag_of | flag_sf | flag_af | flag_pf;    // bt, bts, btr, btc
constexpr unsigned bmi_undefined = flag_af | flag_pf;

// Builds the row of a general-register instruction. `sizes` is a set of bits: 1 for 32-bit
// operands, 2 for 64, 4 for 16 and 8 for 8, so the default 3 means 32 or 64. `memory` is 0 for
// registers alone, 1 for a register or memory, and 2 for memory alone. `digit` is the opcode
// extension in ModRM's reg field, except where a form gives it another meaning, as form_extend
// does with the source's bytes.
constexpr x86_row integer(const char* mnemonic, x86_form form, unsigned map, unsigned opcode, unsigned digit,
                          unsigned immediate, unsigned memory, unsigned reads, unsigned writes, unsigned undefined,
                          feature_bits needs = no_needs, unsigned prefix = 0, unsigned sizes = 3)
{
    // A flag passed as both written and undefined counts as undefined. For shl by an immediate,
    // all flags written less AF and OF leaves CF, PF, ZF and SF as written. A row whose sizes are
    // exactly 2 exists in 64-bit code alone and is marked so, which drops it from a 32-bit build.
    return {.info = name_x86_row(mnemonic, needs, undefined),
            .form = form,
            .domain = domain_integer,
            .prefix = static_cast<unsigned char>(prefix),
            .map = static_cast<unsigned char>(map),
            .opcode = static_cast<unsigned char>(opcode),
            .digit = static_cast<unsigned char>(digit),
            .sizes = static_cast<unsigned char>(sizes),
            .immediate = static_cast<unsigned char>(immediate),
            .memory = static_cast<unsigned char>(memory),
            .immediate_mask = 0xff,
            .wide_bit = 0,
            .reads = static_cast<unsigned short>(reads),
            .writes = static_cast<unsigned short>(writes & ~undefined),
            .only_64 = sizes == 2};
}

// A BMI or ADX instruction on the general registers, VEX-encoded or not.
constexpr x86_row bits(const char* mnemonic, x86_form form, unsigned prefix, unsigned map, unsigned opcode,
                       unsigned digit, unsigned immediate, unsigned reads, unsigned writes, unsigned undefined,
                       feature_bits needs)
{
    // Passes `true`, that is memory 1, so these rows take a register or memory for their r/m
    // operand. The sizes stay at integer()'s default of 32 and 64 bits.
    return integer(mnemonic, form, map, opcode, digit, immediate, true, reads, writes, undefined, needs, prefix);
}

// A legacy-SSE instruction: `wide` sets REX.W (a 64-bit general register).
constexpr x86_row sse(const char* mnemonic, x86_form form, unsigned prefix, unsigned map, unsigned opcode,
                      feature_bits needs, unsigned immediate = 0, unsigned digit = 0, unsigned memory = 1,
                      unsigned writes = 0, bool wide = false)
{
    // Vector rows name no undefined flags. The operand's width comes from wide_bit here, not from
    // sizes, and a row with REX.W set is kept out of 32-bit builds, where that prefix does not
    // exist.
    return {.info = name_x86_row(mnemonic, needs, 0),
            .form = form,
            .domain = domain_sse,
            .prefix = static_cast<unsigned char>(prefix),
            .map = static_cast<unsigned char>(map),
            .opcode = static_cast<unsigned char>(opcode),
            .digit = static_cast<unsigned char>(digit),
            .sizes = 1,
            .immediate = static_cast<unsigned char>(immediate),
            .memory = static_cast<unsigned char>(memory),
            .immediate_mask = 0xff,
            .wide_bit = wide,
            .reads = 0,
            .writes = static_cast<unsigned short>(writes),
            .only_64 = wide};
}

// A VEX-encoded vector instruction; `sizes` bit 0 for its 128-bit form,
// bit 1 for its 256-bit one.
constexpr x86_row vex(const char* mnemonic, x86_form form, unsigned prefix, unsigned map, unsigned opcode,
                      unsigned sizes, feature_bits needs, unsigned immediate = 0, unsigned wide = 0, unsigned digit = 0,
                      unsigned memory = 1, unsigned writes = 0)
{
    // The W bit of a VEX vector row selects an element type or a variant, not a 64-bit general
    // register, so wide rows such as vpsllvq stay in a 32-bit build and only_64 is false.
    return {.info = name_x86_row(mnemonic, needs, 0),
            .form = form,
            .domain = domain_vex,
            .prefix = static_cast<unsigned char>(prefix),
            .map = static_cast<unsigned char>(map),
            .opcode = static_cast<unsigned char>(opcode),
            .digit = static_cast<unsigned char>(digit),
            .sizes = static_cast<unsigned char>(sizes),
            .immediate = static_cast<unsigned char>(immediate),
            .memory = static_cast<unsigned char>(memory),
            .immediate_mask = 0xff,
            .wide_bit = static_cast<unsigned char>(wide),
            .reads = 0,
            .writes = static_cast<unsigned short>(writes),
            .only_64 = false};
}

// A row whose immediate's bits past `mask` are reserved.
constexpr x86_row masked(x86_row row, unsigned mask)
{
    // The mask is applied by put_immediate to one-byte immediates. With 0x11, as for pclmulqdq, a
    // random 0xb7 becomes 0x11 and 0x46 becomes 0x00.
    row.immediate_mask = static_cast<unsigned char>(mask);
    return row;
}

// An integer row in every operand size: 8, 16, 32 and 64 bits.
constexpr x86_row any_size(x86_row row)
{
    // 15 is 1, 2, 4 and 8 together. It replaces the row's sizes after only_64 was set from the old
    // ones, so it is meant for rows built with the default sizes, whose only_64 is false.
    row.sizes = 15;
    return row;
}

// The flags each condition code reads, in the order of its number.
constexpr unsigned condition_reads[16] = {
    flag_of,
    flag_of,
    flag_cf,
    flag_cf,
    flag_zf,
    flag_zf,
    flag_cf | flag_zf,
    flag_cf | flag_zf,
    flag_sf,
    flag_sf,
    flag_pf,
    flag_pf,
    flag_sf | flag_of,
    flag_sf | flag_of,
    flag_zf | flag_sf | flag_of,
    flag_zf | flag_sf | flag_of,
};

// Gives the cmov and the setcc of one condition code. The code is added to the base opcode and
// also picks the flags read: 4, "e", gives 0x44 for cmove and 0x94 for sete, both reading ZF.
// setcc writes a byte register whatever the operand size, so its sizes are 1.
#define CONDITION_ROWS(cc, name)                                                            \
    integer("cmov" name, form_r_rm, 1, 0x40 + (cc), 0, 0, true, condition_reads[cc], 0, 0), \
        integer("set" name, form_setcc, 1, 0x90 + (cc), 0, 0, false, condition_reads[cc], 0, 0, no_needs, 0, 1)

// Vector integer arithmetic in both widths: its 256-bit form is AVX2's.
#define VEX_INTEGER(name, prefix, map, opcode, ...)                              \
    vex(name, form_vex, prefix, map, opcode, 1, avx __VA_OPT__(, ) __VA_ARGS__), \
        vex(name, form_vex, prefix, map, opcode, 2, avx2 __VA_OPT__(, ) __VA_ARGS__)

// The table. Left out: division (traps on zero and overflow), bsf and bsr
// (their destination undefined on a zero source), the approximations
// rcpps and rsqrtps (their bits differ between makers), dpps and dppd
// (until their sums are shown to agree between makers), the comparisons
// with a predicate immediate, whose disassembly names each predicate,
// cmpxchg8b and cmpxchg16b (they store rbx, the scratch's address), the
// gathers (their indices reach past the scratch), xlat, the string
// instructions, x87 and MMX (their state is not in the snapshot),
// AVX-512, and anything that reads the stack, the time or the processor's
// identity.
constexpr x86_row every_row[] = {
    // Integer arithmetic and logic, each as op r/m, r; op r, r/m; op r/m, imm.
    any_size(integer("add", form_rm_r, 0, 0x01, 0, 0, true, 0, all_flags, 0)),
    any_size(integer("add", form_r_rm, 0, 0x03, 0, 0, true, 0, all_flags, 0)),
    any_size(integer("add", form_rm_imm, 0, 0x81, 0, 4, true, 0, all_flags, 0)),
    any_size(integer("or", form_rm_r, 0, 0x09, 0, 0, true, 0, logic_written, flag_af)),
    any_size(integer("or", form_r_rm, 0, 0x0b, 0, 0, true, 0, logic_written, flag_af)),
    any_size(integer("or", form_rm_imm, 0, 0x81, 1, 4, true, 0, logic_written, flag_af)),
    any_size(integer("adc", form_rm_r, 0, 0x11, 0, 0, true, flag_cf, all_flags, 0)),
    any_size(integer("adc", form_r_rm, 0, 0x13, 0, 0, true, flag_cf, all_flags, 0)),
    any_size(integer("adc", form_rm_imm, 0, 0x81, 2, 4, true, flag_cf, all_flags, 0)),
    any_size(integer("sbb", form_rm_r, 0, 0x19, 0, 0, true, flag_cf, all_flags, 0)),
    any_size(integer("sbb", form_r_rm, 0, 0x1b, 0, 0, true, flag_cf, all_flags, 0)),
    any_size(integer("sbb", form_rm_imm, 0, 0x81, 3, 4, true, flag_cf, all_flags, 0)),
    any_size(integer("and", form_rm_r, 0, 0x21, 0, 0, true, 0, logic_written, flag_af)),
    any_size(integer("and", form_r_rm, 0, 0x23, 0, 0, true, 0, logic_written, flag_af)),
    any_size(integer("and", form_rm_imm, 0, 0x81, 4, 4, true, 0, logic_written, flag_af)),
    any_size(integer("sub", form_rm_r, 0, 0x29, 0, 0, true, 0, all_flags, 0)),
    any_size(integer("sub", form_r_rm, 0, 0x2b, 0, 0, true, 0, all_flags, 0)),
    any_size(integer("sub", form_rm_imm, 0, 0x81, 5, 4, true, 0, all_flags, 0)),
    any_size(integer("xor", form_rm_r, 0, 0x31, 0, 0, true, 0, logic_written, flag_af)),
    any_size(integer("xor", form_r_rm, 0, 0x33, 0, 0, true, 0, logic_written, flag_af)),
    any_size(integer("xor", form_rm_imm, 0, 0x81, 6, 4, true, 0, logic_written, flag_af)),
    any_size(integer("cmp", form_rm_r, 0, 0x39, 0, 0, true, 0, all_flags, 0)),
    any_size(integer("cmp", form_r_rm, 0, 0x3b, 0, 0, true, 0, all_flags, 0)),
    any_size(integer("cmp", form_rm_imm, 0, 0x81, 7, 4, true, 0, all_flags, 0)),
    any_size(integer("test", form_rm_r, 0, 0x85, 0, 0, true, 0, logic_written, flag_af)),
    any_size(integer("test", form_rm_imm, 0, 0xf7, 0, 4, true, 0, logic_written, flag_af)),
    any_size(integer("mov", form_rm_r, 0, 0x89, 0, 0, true, 0, 0, 0)),
    any_size(integer("mov", form_r_rm, 0, 0x8b, 0, 0, true, 0, 0, 0)),
    any_size(integer("mov", form_rm_imm, 0, 0xc7, 0, 4, true, 0, 0, 0)),
    integer("mov", form_mov_imm, 0, 0xb8, 0, 4, false, 0, 0, 0, no_needs, 0, 1),
    integer("movabs", form_mov_wide_imm, 0, 0xb8, 0, 8, false, 0, 0, 0, no_needs, 0, 2),
    any_size(integer("xchg", form_rm_r_reg, 0, 0x87, 0, 0, false, 0, 0, 0)),
    any_size(integer("xadd", form_rm_r_reg, 1, 0xc1, 0, 0, false, 0, all_flags, 0)),
    any_size(integer("cmpxchg", form_rm_r_reg, 1, 0xb1, 0, 0, false, 0, all_flags, 0)),
    any_size(integer("not", form_rm_digit, 0, 0xf7, 2, 0, true, 0, 0, 0)),
    any_size(integer("neg", form_rm_digit, 0, 0xf7, 3, 0, true, 0, all_flags, 0)),
    any_size(integer("inc", form_rm_digit, 0, 0xff, 0, 0, true, 0, no_carry, 0)),
    any_size(integer("dec", form_rm_digit, 0, 0xff, 1, 0, true, 0, no_carry, 0)),
    any_size(integer("mul", form_rm_digit, 0, 0xf7, 4, 0, true, 0, all_flags, multiply_undefined)),
    any_size(integer("imul", form_rm_digit, 0, 0xf7, 5, 0, true, 0, all_flags, multiply_undefined)),
    integer("imul", form_r_rm, 1, 0xaf, 0, 0, true, 0, all_flags, multiply_undefined),
    integer("imul", form_imul_imm, 0, 0x6b, 0, 1, true, 0, all_flags, multiply_undefined),
    integer("imul", form_imul_imm, 0, 0x69, 0, 4, true, 0, all_flags, multiply_undefined),
    integer("cwde", form_plain, 0, 0x98, 0, 0, false, 0, 0, 0, no_needs, 0, 1),
    integer("cdqe", form_plain, 0, 0x98, 0, 0, false, 0, 0, 0, no_needs, 0, 2),
    integer("cdq", form_plain, 0, 0x99, 0, 0, false, 0, 0, 0, no_needs, 0, 1),
    integer("cqo", form_plain, 0, 0x99, 0, 0, false, 0, 0, 0, no_needs, 0, 2),
    integer("clc", form_plain, 0, 0xf8, 0, 0, false, 0, flag_cf, 0, no_needs, 0, 1),
    integer("stc", form_plain, 0, 0xf9, 0, 0, false, 0, flag_cf, 0, no_needs, 0, 1),
    integer("cmc", form_plain, 0, 0xf5, 0, 0, false, flag_cf, flag_cf, 0, no_needs, 0, 1),
    integer("sahf", form_plain, 0, 0x9e, 0, 0, false, 0, all_flags & ~flag_of, 0, lahf, 0, 1),
    integer("lahf", form_plain, 0, 0x9f, 0, 0, false, all_flags & ~flag_of, 0, 0, lahf, 0, 1),
    integer("movbe", form_r_rm, 2, 0xf0, 0, 0, 2, 0, 0, 0, movbe),
    integer("movbe", form_rm_r, 2, 0xf1, 0, 0, 2, 0, 0, 0, movbe),
    integer("lea", form_lea, 0, 0x8d, 0, 0, false, 0, 0, 0),
    integer("bswap", form_bswap, 1, 0xc8, 0, 0, false, 0, 0, 0),
    integer("movzx", form_extend, 1, 0xb6, 1, 0, true, 0, 0, 0),
    integer("movzx", form_extend, 1, 0xb7, 2, 0, true, 0, 0, 0),
    integer("movsx", form_extend, 1, 0xbe, 1, 0, true, 0, 0, 0),
    integer("movsx", form_extend, 1, 0xbf, 2, 0, true, 0, 0, 0),
    integer("movsxd", form_extend, 0, 0x63, 4, 0, true, 0, 0, 0, no_needs, 0, 2),
    // Shifts and rotations. Their flags at a count of zero are unchanged,
    // so that a shift by cl leaves none defined for certain.
    integer("rol", form_shift_imm, 0, 0xc1, 0, 1, true, 0, flag_cf, flag_of),
    integer("ror", form_shift_imm, 0, 0xc1, 1, 1, true, 0, flag_cf, flag_of),
    integer("rcl", form_shift_imm, 0, 0xc1, 2, 1, true, flag_cf, flag_cf, flag_of),
    integer("rcr", form_shift_imm, 0, 0xc1, 3, 1, true, flag_cf, flag_cf, flag_of),
    integer("shl", form_shift_imm, 0, 0xc1, 4, 1, true, 0, all_flags, shift_undefined),
    integer("shr", form_shift_imm, 0, 0xc1, 5, 1, true, 0, all_flags, shift_undefined),
    integer("sar", form_shift_imm, 0, 0xc1, 7, 1, true, 0, all_flags, shift_undefined),
    integer("rol", form_shift_cl, 0, 0xd3, 0, 0, true, 0, 0, flag_of),
    integer("ror", form_shift_cl, 0, 0xd3, 1, 0, true, 0, 0, flag_of),
    integer("rcl", form_shift_cl, 0, 0xd3, 2, 0, true, flag_cf, 0, flag_of),
    integer("rcr", form_shift_cl, 0, 0xd3, 3, 0, true, flag_cf, 0, flag_of),
    integer("shl", form_shift_cl, 0, 0xd3, 4, 0, true, 0, 0, shift_undefined),
    integer("shr", form_shift_cl, 0, 0xd3, 5, 0, true, 0, 0, shift_undefined),
    integer("sar", form_shift_cl, 0, 0xd3, 7, 0, true, 0, 0, shift_undefined),
    integer("shld", form_double_imm, 1, 0xa4, 0, 1, true, 0, all_flags, shift_undefined),
    integer("shrd", form_double_imm, 1, 0xac, 0, 1, true, 0, all_flags, shift_undefined),
    integer("shld", form_double_cl, 1, 0xa5, 0, 0, true, 0, 0, shift_undefined),
    integer("shrd", form_double_cl, 1, 0xad, 0, 0, true, 0, 0, shift_undefined),
    // Bits: with a register's offset only on registers, which an offset
    // into memory would take out of the scratch.
    integer("bt", form_rm_r_reg, 1, 0xa3, 0, 0, false, 0, flag_cf, bit_undefined),
    integer("bts", form_rm_r_reg, 1, 0xab, 0, 0, false, 0, flag_cf, bit_undefined),
    integer("btr", form_rm_r_reg, 1, 0xb3, 0, 0, false, 0, flag_cf, bit_undefined),
    integer("btc", form_rm_r_reg, 1, 0xbb, 0, 0, false, 0, flag_cf, bit_undefined),
    integer("bt", form_bit_imm, 1, 0xba, 4, 1, true, 0, flag_cf, bit_undefined),
    integer("bts", form_bit_imm, 1, 0xba, 5, 1, true, 0, flag_cf, bit_undefined),
    integer("btr", form_bit_imm, 1, 0xba, 6, 1, true, 0, flag_cf, bit_undefined),
    integer("btc", form_bit_imm, 1, 0xba, 7, 1, true, 0, flag_cf, bit_undefined),
    // Conditions.
    CONDITION_ROWS(0, "o"),
    CONDITION_ROWS(1, "no"),
    CONDITION_ROWS(2, "b"),
    CONDITION_ROWS(3, "ae"),
    CONDITION_ROWS(4, "e"),
    CONDITION_ROWS(5, "ne"),
    CONDITION_ROWS(6, "be"),
    CONDITION_ROWS(7, "a"),
    CONDITION_ROWS(8, "s"),
    CONDITION_ROWS(9, "ns"),
    CONDITION_ROWS(10, "p"),
    CONDITION_ROWS(11, "np"),
    CONDITION_ROWS(12, "l"),
    CONDITION_ROWS(13, "ge"),
    CONDITION_ROWS(14, "le"),
    CONDITION_ROWS(15, "g"),
    // Counts, BMI1, BMI2, ADX, CRC32.
    bits("popcnt", form_r_rm, 0xf3, 1, 0xb8, 0, 0, 0, all_flags, 0, popcnt),
    bits("lzcnt", form_r_rm, 0xf3, 1, 0xbd, 0, 0, 0, all_flags, count_undefined, lzcnt),
    bits("tzcnt", form_r_rm, 0xf3, 1, 0xbc, 0, 0, 0, all_flags, count_undefined, bmi1),
    bits("andn", form_vex_gpr_nds, 0, 2, 0xf2, 0, 0, 0, all_flags, bmi_undefined, bmi1),
    bits("bextr", form_vex_gpr, 0, 2, 0xf7, 0, 0, 0, all_flags, bmi_undefined | flag_sf, bmi1),
    bits("blsr", form_vex_gpr_ndd, 0, 2, 0xf3, 1, 0, 0, all_flags, bmi_undefined, bmi1),
    bits("blsmsk", form_vex_gpr_ndd, 0, 2, 0xf3, 2, 0, 0, all_flags, bmi_undefined, bmi1),
    bits("blsi", form_vex_gpr_ndd, 0, 2, 0xf3, 3, 0, 0, all_flags, bmi_undefined, bmi1),
    bits("bzhi", form_vex_gpr, 0, 2, 0xf5, 0, 0, 0, all_flags, bmi_undefined, bmi2),
    bits("pdep", form_vex_gpr_nds, 0xf2, 2, 0xf5, 0, 0, 0, 0, 0, bmi2),
    bits("pext", form_vex_gpr_nds, 0xf3, 2, 0xf5, 0, 0, 0, 0, 0, bmi2),
    bits("mulx", form_vex_gpr_nds, 0xf2, 2, 0xf6, 0, 0, 0, 0, 0, bmi2),
    bits("rorx", form_vex_gpr_imm, 0xf2, 3, 0xf0, 0, 1, 0, 0, 0, bmi2),
    bits("sarx", form_vex_gpr, 0xf3, 2, 0xf7, 0, 0, 0, 0, 0, bmi2),
    bits("shlx", form_vex_gpr, 0x66, 2, 0xf7, 0, 0, 0, 0, 0, bmi2),
    bits("shrx", form_vex_gpr, 0xf2, 2, 0xf7, 0, 0, 0, 0, 0, bmi2),
    bits("adcx", form_r_rm, 0x66, 2, 0xf6, 0, 0, flag_cf, flag_cf, 0, adx),
    bits("adox", form_r_rm, 0xf3, 2, 0xf6, 0, 0, flag_of, flag_of, 0, adx),
    bits("crc32", form_r_rm, 0xf2, 2, 0xf1, 0, 0, 0, 0, 0, sse42),
    bits("crc32", form_extend, 0xf2, 2, 0xf0, 1, 0, 0, 0, 0, sse42),
    // SSE2.
    sse("paddb", form_sse, 0x66, 1, 0xfc, sse2),
    sse("paddw", form_sse, 0x66, 1, 0xfd, sse2),
    sse("paddd", form_sse, 0x66, 1, 0xfe, sse2),
    sse("paddq", form_sse, 0x66, 1, 0xd4, sse2),
    sse("psubb", form_sse, 0x66, 1, 0xf8, sse2),
    sse("psubd", form_sse, 0x66, 1, 0xfa, sse2),
    sse("psubq", form_sse, 0x66, 1, 0xfb, sse2),
    sse("paddusb", form_sse, 0x66, 1, 0xdc, sse2),
    sse("paddsw", form_sse, 0x66, 1, 0xed, sse2),
    sse("psubusw", form_sse, 0x66, 1, 0xd9, sse2),
    sse("pmullw", form_sse, 0x66, 1, 0xd5, sse2),
    sse("pmulhw", form_sse, 0x66, 1, 0xe5, sse2),
    sse("pmulhuw", form_sse, 0x66, 1, 0xe4, sse2),
    sse("pmuludq", form_sse, 0x66, 1, 0xf4, sse2),
    sse("pmaddwd", form_sse, 0x66, 1, 0xf5, sse2),
    sse("psadbw", form_sse, 0x66, 1, 0xf6, sse2),
    sse("pavgb", form_sse, 0x66, 1, 0xe0, sse2),
    sse("pmaxsw", form_sse, 0x66, 1, 0xee, sse2),
    sse("pminub", form_sse, 0x66, 1, 0xda, sse2),
    sse("pand", form_sse, 0x66, 1, 0xdb, sse2),
    sse("pandn", form_sse, 0x66, 1, 0xdf, sse2),
    sse("por", form_sse, 0x66, 1, 0xeb, sse2),
    sse("pxor", form_sse, 0x66, 1, 0xef, sse2),
    sse("pcmpeqb", form_sse, 0x66, 1, 0x74, sse2),
    sse("pcmpeqd", form_sse, 0x66, 1, 0x76, sse2),
    sse("pcmpgtw", form_sse, 0x66, 1, 0x65, sse2),
    sse("pcmpgtd", form_sse, 0x66, 1, 0x66, sse2),
    sse("punpcklbw", form_sse, 0x66, 1, 0x60, sse2),
    sse("punpckhwd", form_sse, 0x66, 1, 0x69, sse2),
    sse("punpckldq", form_sse, 0x66, 1, 0x62, sse2),
    sse("punpckhqdq", form_sse, 0x66, 1, 0x6d, sse2),
    sse("packsswb", form_sse, 0x66, 1, 0x63, sse2),
    sse("packuswb", form_sse, 0x66, 1, 0x67, sse2),
    sse("packssdw", form_sse, 0x66, 1, 0x6b, sse2),
    sse("psllw", form_sse, 0x66, 1, 0xf1, sse2),
    sse("psrld", form_sse, 0x66, 1, 0xd2, sse2),
    sse("psraw", form_sse, 0x66, 1, 0xe1, sse2),
    sse("psllq", form_sse, 0x66, 1, 0xf3, sse2),
    sse("psrlw", form_sse_shift, 0x66, 1, 0x71, sse2, 1, 2, false),
    sse("psraw", form_sse_shift, 0x66, 1, 0x71, sse2, 1, 4, false),
    sse("psllw", form_sse_shift, 0x66, 1, 0x71, sse2, 1, 6, false),
    sse("psrld", form_sse_shift, 0x66, 1, 0x72, sse2, 1, 2, false),
    sse("psrad", form_sse_shift, 0x66, 1, 0x72, sse2, 1, 4, false),
    sse("pslld", form_sse_shift, 0x66, 1, 0x72, sse2, 1, 6, false),
    sse("psrlq", form_sse_shift, 0x66, 1, 0x73, sse2, 1, 2, false),
    sse("psrldq", form_sse_shift, 0x66, 1, 0x73, sse2, 1, 3, false),
    sse("psllq", form_sse_shift, 0x66, 1, 0x73, sse2, 1, 6, false),
    sse("pslldq", form_sse_shift, 0x66, 1, 0x73, sse2, 1, 7, false),
    sse("pshufd", form_sse, 0x66, 1, 0x70, sse2, 1),
    sse("pshuflw", form_sse, 0xf2, 1, 0x70, sse2, 1),
    sse("pshufhw", form_sse, 0xf3, 1, 0x70, sse2, 1),
    sse("shufps", form_sse, 0, 1, 0xc6, sse2, 1),
    sse("shufpd", form_sse, 0x66, 1, 0xc6, sse2, 1),
    sse("movdqa", form_sse, 0x66, 1, 0x6f, sse2),
    sse("movdqu", form_sse, 0xf3, 1, 0x6f, sse2),
    sse("movdqa", form_sse_store, 0x66, 1, 0x7f, sse2),
    sse("movdqu", form_sse_store, 0xf3, 1, 0x7f, sse2),
    sse("movaps", form_sse_store, 0, 1, 0x29, sse2),
    sse("movups", form_sse_store, 0, 1, 0x11, sse2),
    sse("movq", form_sse, 0xf3, 1, 0x7e, sse2),
    sse("movd", form_sse_from_gpr, 0x66, 1, 0x6e, sse2),
    sse("movd", form_sse_to_gpr, 0x66, 1, 0x7e, sse2),
    sse("movq", form_sse_from_gpr, 0x66, 1, 0x6e, sse2, 0, 0, true, 0, true),
    sse("movq", form_sse_to_gpr, 0x66, 1, 0x7e, sse2, 0, 0, true, 0, true),
    sse("pinsrw", form_sse_from_gpr, 0x66, 1, 0xc4, sse2, 1),
    sse("pextrw", form_sse_gpr_rm, 0x66, 1, 0xc5, sse2, 1, 0, false),
    sse("pmovmskb", form_sse_gpr_rm, 0x66, 1, 0xd7, sse2, 0, 0, false),
    sse("movmskps", form_sse_gpr_rm, 0, 1, 0x50, sse2, 0, 0, false),
    sse("movmskpd", form_sse_gpr_rm, 0x66, 1, 0x50, sse2, 0, 0, false),
    sse("addps", form_sse, 0, 1, 0x58, sse2),
    sse("addpd", form_sse, 0x66, 1, 0x58, sse2),
    sse("addss", form_sse, 0xf3, 1, 0x58, sse2),
    sse("addsd", form_sse, 0xf2, 1, 0x58, sse2),
    sse("mulps", form_sse, 0, 1, 0x59, sse2),
    sse("mulpd", form_sse, 0x66, 1, 0x59, sse2),
    sse("mulss", form_sse, 0xf3, 1, 0x59, sse2),
    sse("mulsd", form_sse, 0xf2, 1, 0x59, sse2),
    sse("subps", form_sse, 0, 1, 0x5c, sse2),
    sse("subsd", form_sse, 0xf2, 1, 0x5c, sse2),
    sse("divps", form_sse, 0, 1, 0x5e, sse2),
    sse("divpd", form_sse, 0x66, 1, 0x5e, sse2),
    sse("divss", form_sse, 0xf3, 1, 0x5e, sse2),
    sse("divsd", form_sse, 0xf2, 1, 0x5e, sse2),
    sse("sqrtps", form_sse, 0, 1, 0x51, sse2),
    sse("sqrtpd", form_sse, 0x66, 1, 0x51, sse2),
    sse("sqrtsd", form_sse, 0xf2, 1, 0x51, sse2),
    sse("minps", form_sse, 0, 1, 0x5d, sse2),
    sse("maxpd", form_sse, 0x66, 1, 0x5f, sse2),
    sse("minsd", form_sse, 0xf2, 1, 0x5d, sse2),
    sse("maxss", form_sse, 0xf3, 1, 0x5f, sse2),
    sse("andps", form_sse, 0, 1, 0x54, sse2),
    sse("andnpd", form_sse, 0x66, 1, 0x55, sse2),
    sse("orps", form_sse, 0, 1, 0x56, sse2),
    sse("xorpd", form_sse, 0x66, 1, 0x57, sse2),
    sse("unpcklps", form_sse, 0, 1, 0x14, sse2),
    sse("unpckhpd", form_sse, 0x66, 1, 0x15, sse2),
    sse("cvtps2pd", form_sse, 0, 1, 0x5a, sse2),
    sse("cvtpd2ps", form_sse, 0x66, 1, 0x5a, sse2),
    sse("cvtss2sd", form_sse, 0xf3, 1, 0x5a, sse2),
    sse("cvtsd2ss", form_sse, 0xf2, 1, 0x5a, sse2),
    sse("cvtdq2ps", form_sse, 0, 1, 0x5b, sse2),
    sse("cvtps2dq", form_sse, 0x66, 1, 0x5b, sse2),
    sse("cvttps2dq", form_sse, 0xf3, 1, 0x5b, sse2),
    sse("cvtdq2pd", form_sse, 0xf3, 1, 0xe6, sse2),
    sse("cvttpd2dq", form_sse, 0x66, 1, 0xe6, sse2),
    sse("cvtpd2dq", form_sse, 0xf2, 1, 0xe6, sse2),
    sse("cvtsi2sd", form_sse_from_gpr, 0xf2, 1, 0x2a, sse2),
    sse("cvtsi2ss", form_sse_from_gpr, 0xf3, 1, 0x2a, sse2),
    sse("cvttsd2si", form_sse_gpr_rm, 0xf2, 1, 0x2c, sse2),
    sse("cvtsd2si", form_sse_gpr_rm, 0xf2, 1, 0x2d, sse2),
    sse("cvttss2si", form_sse_gpr_rm, 0xf3, 1, 0x2c, sse2),
    sse("cvtss2si", form_sse_gpr_rm, 0xf3, 1, 0x2d, sse2),
    sse("cvtsi2sd", form_sse_from_gpr, 0xf2, 1, 0x2a, sse2, 0, 0, true, 0, true),
    sse("cvttsd2si", form_sse_gpr_rm, 0xf2, 1, 0x2c, sse2, 0, 0, true, 0, true),
    sse("comiss", form_sse, 0, 1, 0x2f, sse2, 0, 0, true, all_flags),
    sse("ucomiss", form_sse, 0, 1, 0x2e, sse2, 0, 0, true, all_flags),
    sse("comisd", form_sse, 0x66, 1, 0x2f, sse2, 0, 0, true, all_flags),
    sse("ucomisd", form_sse, 0x66, 1, 0x2e, sse2, 0, 0, true, all_flags),
    sse("movhlps", form_sse, 0, 1, 0x12, sse2, 0, 0, 0),
    sse("movlhps", form_sse, 0, 1, 0x16, sse2, 0, 0, 0),
    sse("movlps", form_sse, 0, 1, 0x12, sse2, 0, 0, 2),
    sse("movhps", form_sse, 0, 1, 0x16, sse2, 0, 0, 2),
    sse("movss", form_sse, 0xf3, 1, 0x10, sse2),
    sse("movsd", form_sse, 0xf2, 1, 0x10, sse2),
    sse("movapd", form_sse, 0x66, 1, 0x28, sse2),
    sse("movups", form_sse, 0, 1, 0x10, sse2),
    sse("psubsb", form_sse, 0x66, 1, 0xe8, sse2),
    sse("pmaxub", form_sse, 0x66, 1, 0xde, sse2),
    sse("pminsw", form_sse, 0x66, 1, 0xea, sse2),
    sse("pavgw", form_sse, 0x66, 1, 0xe3, sse2),
    sse("pcmpeqw", form_sse, 0x66, 1, 0x75, sse2),
    sse("pcmpgtb", form_sse, 0x66, 1, 0x64, sse2),
    sse("punpcklwd", form_sse, 0x66, 1, 0x61, sse2),
    sse("punpckhbw", form_sse, 0x66, 1, 0x68, sse2),
    sse("punpcklqdq", form_sse, 0x66, 1, 0x6c, sse2),
    sse("punpckhdq", form_sse, 0x66, 1, 0x6a, sse2),
    sse("psrlq", form_sse, 0x66, 1, 0xd3, sse2),
    sse("psrad", form_sse, 0x66, 1, 0xe2, sse2),
    sse("pslld", form_sse, 0x66, 1, 0xf2, sse2),
    sse("psrlw", form_sse, 0x66, 1, 0xd1, sse2),
    sse("andnps", form_sse, 0, 1, 0x55, sse2),
    sse("orpd", form_sse, 0x66, 1, 0x56, sse2),
    sse("xorps", form_sse, 0, 1, 0x57, sse2),
    sse("andpd", form_sse, 0x66, 1, 0x54, sse2),
    sse("unpcklpd", form_sse, 0x66, 1, 0x14, sse2),
    sse("unpckhps", form_sse, 0, 1, 0x15, sse2),
    sse("sqrtss", form_sse, 0xf3, 1, 0x51, sse2),
    sse("subpd", form_sse, 0x66, 1, 0x5c, sse2),
    sse("subss", form_sse, 0xf3, 1, 0x5c, sse2),
    sse("minpd", form_sse, 0x66, 1, 0x5d, sse2),
    sse("minss", form_sse, 0xf3, 1, 0x5d, sse2),
    sse("maxps", form_sse, 0, 1, 0x5f, sse2),
    sse("maxsd", form_sse, 0xf2, 1, 0x5f, sse2),
    // SSE3, SSSE3.
    sse("lddqu", form_sse, 0xf2, 1, 0xf0, sse3, 0, 0, 2),
    sse("movsldup", form_sse, 0xf3, 1, 0x12, sse3),
    sse("phsubw", form_sse, 0x66, 2, 0x05, ssse3),
    sse("phsubd", form_sse, 0x66, 2, 0x06, ssse3),
    sse("phaddsw", form_sse, 0x66, 2, 0x03, ssse3),
    sse("psignw", form_sse, 0x66, 2, 0x09, ssse3),
    sse("psignd", form_sse, 0x66, 2, 0x0a, ssse3),
    sse("pabsb", form_sse, 0x66, 2, 0x1c, ssse3),
    sse("pabsw", form_sse, 0x66, 2, 0x1d, ssse3),
    sse("addsubps", form_sse, 0xf2, 1, 0xd0, sse3),
    sse("haddpd", form_sse, 0x66, 1, 0x7c, sse3),
    sse("hsubps", form_sse, 0xf2, 1, 0x7d, sse3),
    sse("movshdup", form_sse, 0xf3, 1, 0x16, sse3),
    sse("movddup", form_sse, 0xf2, 1, 0x12, sse3),
    sse("pshufb", form_sse, 0x66, 2, 0x00, ssse3),
    sse("phaddw", form_sse, 0x66, 2, 0x01, ssse3),
    sse("phaddd", form_sse, 0x66, 2, 0x02, ssse3),
    sse("phsubsw", form_sse, 0x66, 2, 0x07, ssse3),
    sse("pmaddubsw", form_sse, 0x66, 2, 0x04, ssse3),
    sse("pmulhrsw", form_sse, 0x66, 2, 0x0b, ssse3),
    sse("psignb", form_sse, 0x66, 2, 0x08, ssse3),
    sse("pabsd", form_sse, 0x66, 2, 0x1e, ssse3),
    sse("palignr", form_sse, 0x66, 3, 0x0f, ssse3, 1),
    // SSE4.1, SSE4.2.
    sse("pminsb", form_sse, 0x66, 2, 0x38, sse41),
    sse("pminuw", form_sse, 0x66, 2, 0x3a, sse41),
    sse("pminud", form_sse, 0x66, 2, 0x3b, sse41),
    sse("pmaxsb", form_sse, 0x66, 2, 0x3c, sse41),
    sse("pmaxsd", form_sse, 0x66, 2, 0x3d, sse41),
    sse("pmaxuw", form_sse, 0x66, 2, 0x3e, sse41),
    sse("pmovsxbw", form_sse, 0x66, 2, 0x20, sse41),
    sse("pmovsxbd", form_sse, 0x66, 2, 0x21, sse41),
    sse("pmovsxbq", form_sse, 0x66, 2, 0x22, sse41),
    sse("pmovsxwd", form_sse, 0x66, 2, 0x23, sse41),
    sse("pmovsxwq", form_sse, 0x66, 2, 0x24, sse41),
    sse("pmovzxbd", form_sse, 0x66, 2, 0x31, sse41),
    sse("pmovzxbq", form_sse, 0x66, 2, 0x32, sse41),
    sse("pmovzxwd", form_sse, 0x66, 2, 0x33, sse41),
    sse("pmovzxwq", form_sse, 0x66, 2, 0x34, sse41),
    sse("pmovzxdq", form_sse, 0x66, 2, 0x35, sse41),
    sse("blendvpd", form_sse, 0x66, 2, 0x15, sse41),
    sse("blendps", form_sse, 0x66, 3, 0x0c, sse41, 1),
    masked(sse("roundpd", form_sse, 0x66, 3, 0x09, sse41, 1), 0x0f),
    masked(sse("roundss", form_sse, 0x66, 3, 0x0a, sse41, 1), 0x0f),
    sse("pmulld", form_sse, 0x66, 2, 0x40, sse41),
    sse("pmuldq", form_sse, 0x66, 2, 0x28, sse41),
    sse("pminsd", form_sse, 0x66, 2, 0x39, sse41),
    sse("pmaxud", form_sse, 0x66, 2, 0x3f, sse41),
    sse("pcmpeqq", form_sse, 0x66, 2, 0x29, sse41),
    sse("packusdw", form_sse, 0x66, 2, 0x2b, sse41),
    sse("pmovzxbw", form_sse, 0x66, 2, 0x30, sse41),
    sse("pmovsxdq", form_sse, 0x66, 2, 0x25, sse41),
    sse("phminposuw", form_sse, 0x66, 2, 0x41, sse41),
    sse("pblendvb", form_sse, 0x66, 2, 0x10, sse41),
    sse("blendvps", form_sse, 0x66, 2, 0x14, sse41),
    sse("blendpd", form_sse, 0x66, 3, 0x0d, sse41, 1),
    sse("pblendw", form_sse, 0x66, 3, 0x0e, sse41, 1),
    masked(sse("roundps", form_sse, 0x66, 3, 0x08, sse41, 1), 0x0f),
    masked(sse("roundsd", form_sse, 0x66, 3, 0x0b, sse41, 1), 0x0f),
    sse("insertps", form_sse, 0x66, 3, 0x21, sse41, 1),
    sse("mpsadbw", form_sse, 0x66, 3, 0x42, sse41, 1),
    sse("ptest", form_sse, 0x66, 2, 0x17, sse41, 0, 0, true, all_flags),
    sse("pextrb", form_sse_to_gpr, 0x66, 3, 0x14, sse41, 1),
    sse("pextrd", form_sse_to_gpr, 0x66, 3, 0x16, sse41, 1),
    sse("extractps", form_sse_to_gpr, 0x66, 3, 0x17, sse41, 1),
    sse("pinsrb", form_sse_from_gpr, 0x66, 3, 0x20, sse41, 1),
    sse("pinsrd", form_sse_from_gpr, 0x66, 3, 0x22, sse41, 1),
    sse("pextrq", form_sse_to_gpr, 0x66, 3, 0x16, sse41, 1, 0, true, 0, true),
    sse("pinsrq", form_sse_from_gpr, 0x66, 3, 0x22, sse41, 1, 0, true, 0, true),
    sse("pcmpgtq", form_sse, 0x66, 2, 0x37, sse42),
    masked(sse("pcmpistri", form_sse, 0x66, 3, 0x63, sse42, 1, 0, true, all_flags), 0x7f),
    masked(sse("pcmpistrm", form_sse, 0x66, 3, 0x62, sse42, 1, 0, true, all_flags), 0x7f),
    masked(sse("pcmpestri", form_sse, 0x66, 3, 0x61, sse42, 1, 0, true, all_flags), 0x7f),
    masked(sse("pcmpestrm", form_sse, 0x66, 3, 0x60, sse42, 1, 0, true, all_flags), 0x7f),
    // AES, PCLMULQDQ, SHA.
    sse("aesenc", form_sse, 0x66, 2, 0xdc, aes),
    sse("aesenclast", form_sse, 0x66, 2, 0xdd, aes),
    sse("aesdec", form_sse, 0x66, 2, 0xde, aes),
    sse("aesdeclast", form_sse, 0x66, 2, 0xdf, aes),
    sse("aesimc", form_sse, 0x66, 2, 0xdb, aes),
    sse("aeskeygenassist", form_sse, 0x66, 3, 0xdf, aes, 1),
    masked(sse("pclmulqdq", form_sse, 0x66, 3, 0x44, pclmul, 1), 0x11),
    masked(sse("sha1rnds4", form_sse, 0, 3, 0xcc, sha, 1), 0x03),
    sse("sha1nexte", form_sse, 0, 2, 0xc8, sha),
    sse("sha1msg1", form_sse, 0, 2, 0xc9, sha),
    sse("sha1msg2", form_sse, 0, 2, 0xca, sha),
    sse("sha256rnds2", form_sse, 0, 2, 0xcb, sha),
    sse("sha256msg1", form_sse, 0, 2, 0xcc, sha),
    sse("sha256msg2", form_sse, 0, 2, 0xcd, sha),
    // AVX and AVX2.
    VEX_INTEGER("vpaddb", 0x66, 1, 0xfc),
    VEX_INTEGER("vpaddd", 0x66, 1, 0xfe),
    VEX_INTEGER("vpaddq", 0x66, 1, 0xd4),
    VEX_INTEGER("vpsubw", 0x66, 1, 0xf9),
    VEX_INTEGER("vpsubq", 0x66, 1, 0xfb),
    VEX_INTEGER("vpaddsb", 0x66, 1, 0xec),
    VEX_INTEGER("vpsubusb", 0x66, 1, 0xd8),
    VEX_INTEGER("vpmullw", 0x66, 1, 0xd5),
    VEX_INTEGER("vpmulld", 0x66, 2, 0x40),
    VEX_INTEGER("vpmuludq", 0x66, 1, 0xf4),
    VEX_INTEGER("vpmulhuw", 0x66, 1, 0xe4),
    VEX_INTEGER("vpmaddwd", 0x66, 1, 0xf5),
    VEX_INTEGER("vpsadbw", 0x66, 1, 0xf6),
    VEX_INTEGER("vpand", 0x66, 1, 0xdb),
    VEX_INTEGER("vpandn", 0x66, 1, 0xdf),
    VEX_INTEGER("vpor", 0x66, 1, 0xeb),
    VEX_INTEGER("vpxor", 0x66, 1, 0xef),
    VEX_INTEGER("vpcmpeqw", 0x66, 1, 0x75),
    VEX_INTEGER("vpcmpgtb", 0x66, 1, 0x64),
    VEX_INTEGER("vpcmpgtq", 0x66, 2, 0x37),
    VEX_INTEGER("vpmaxsd", 0x66, 2, 0x3d),
    VEX_INTEGER("vpminuw", 0x66, 2, 0x3a),
    VEX_INTEGER("vpunpcklwd", 0x66, 1, 0x61),
    VEX_INTEGER("vpunpckhdq", 0x66, 1, 0x6a),
    VEX_INTEGER("vpacksswb", 0x66, 1, 0x63),
    VEX_INTEGER("vpackusdw", 0x66, 2, 0x2b),
    VEX_INTEGER("vpshufb", 0x66, 2, 0x00),
    VEX_INTEGER("vpavgw", 0x66, 1, 0xe3),
    VEX_INTEGER("vpsrlw", 0x66, 1, 0xd1),
    VEX_INTEGER("vpslld", 0x66, 1, 0xf2),
    VEX_INTEGER("vpsraw", 0x66, 1, 0xe1),
    VEX_INTEGER("vpsignw", 0x66, 2, 0x09),
    VEX_INTEGER("vphaddd", 0x66, 2, 0x02),
    VEX_INTEGER("vpalignr", 0x66, 3, 0x0f, 1),
    VEX_INTEGER("vpblendw", 0x66, 3, 0x0e, 1),
    VEX_INTEGER("vmpsadbw", 0x66, 3, 0x42, 1),
    vex("vpsllvd", form_vex, 0x66, 2, 0x47, 3, avx2),
    vex("vpsllvq", form_vex, 0x66, 2, 0x47, 3, avx2, 0, 1),
    vex("vpsrlvd", form_vex, 0x66, 2, 0x45, 3, avx2),
    vex("vpsravd", form_vex, 0x66, 2, 0x46, 3, avx2),
    vex("vpblendd", form_vex, 0x66, 3, 0x02, 3, avx2, 1),
    vex("vpermd", form_vex, 0x66, 2, 0x36, 2, avx2),
    vex("vpermps", form_vex, 0x66, 2, 0x16, 2, avx2),
    vex("vperm2i128", form_vex, 0x66, 3, 0x46, 2, avx2, 1),
    vex("vinserti128", form_vex, 0x66, 3, 0x38, 2, avx2, 1),
    vex("vpermq", form_vex_2, 0x66, 3, 0x00, 2, avx2, 1, 1),
    vex("vpermpd", form_vex_2, 0x66, 3, 0x01, 2, avx2, 1, 1),
    vex("vpbroadcastd", form_vex_2, 0x66, 2, 0x58, 3, avx2),
    vex("vpbroadcastb", form_vex_2, 0x66, 2, 0x78, 3, avx2),
    vex("vpmovzxwd", form_vex_2, 0x66, 2, 0x33, 1, avx),
    vex("vpmovsxbq", form_vex_2, 0x66, 2, 0x22, 2, avx2),
    vex("vpshufd", form_vex_2, 0x66, 1, 0x70, 1, avx, 1),
    vex("vpshufd", form_vex_2, 0x66, 1, 0x70, 2, avx2, 1),
    vex("vpshufhw", form_vex_2, 0xf3, 1, 0x70, 2, avx2, 1),
    vex("vpabsb", form_vex_2, 0x66, 2, 0x1c, 2, avx2),
    vex("vphminposuw", form_vex_2, 0x66, 2, 0x41, 1, avx),
    vex("vptest", form_vex_2, 0x66, 2, 0x17, 3, avx, 0, 0, 0, true, all_flags),
    vex("vtestps", form_vex_2, 0x66, 2, 0x0e, 3, avx, 0, 0, 0, true, all_flags),
    vex("vpsrld", form_vex_shift, 0x66, 1, 0x72, 1, avx, 1, 0, 2, false),
    vex("vpsrad", form_vex_shift, 0x66, 1, 0x72, 2, avx2, 1, 0, 4, false),
    vex("vpsllq", form_vex_shift, 0x66, 1, 0x73, 3, avx2, 1, 0, 6, false),
    vex("vpsrldq", form_vex_shift, 0x66, 1, 0x73, 2, avx2, 1, 0, 3, false),
    vex("vpsllw", form_vex_shift, 0x66, 1, 0x71, 1, avx, 1, 0, 6, false),
    vex("vmovdqu", form_vex_2, 0xf3, 1, 0x6f, 3, avx),
    vex("vmovdqa", form_vex_2, 0x66, 1, 0x6f, 3, avx),
    vex("vmovdqu", form_vex_store, 0xf3, 1, 0x7f, 3, avx),
    vex("vmovups", form_vex_store, 0, 1, 0x11, 3, avx),
    vex("vmovapd", form_vex_store, 0x66, 1, 0x29, 3, avx),
    vex("vextracti128", form_vex_store, 0x66, 3, 0x39, 2, avx2, 1),
    vex("vextractf128", form_vex_store, 0x66, 3, 0x19, 2, avx, 1),
    vex("vinsertf128", form_vex, 0x66, 3, 0x18, 2, avx, 1),
    vex("vperm2f128", form_vex, 0x66, 3, 0x06, 2, avx, 1),
    vex("vpermilps", form_vex, 0x66, 2, 0x0c, 3, avx),
    vex("vpermilpd", form_vex_2, 0x66, 3, 0x05, 3, avx, 1),
    vex("vbroadcastss", form_vex_2, 0x66, 2, 0x18, 3, avx2),
    vex("vaddps", form_vex, 0, 1, 0x58, 3, avx),
    vex("vaddpd", form_vex, 0x66, 1, 0x58, 3, avx),
    vex("vaddss", form_vex, 0xf3, 1, 0x58, 1, avx),
    vex("vsubpd", form_vex, 0x66, 1, 0x5c, 3, avx),
    vex("vmulps", form_vex, 0, 1, 0x59, 3, avx),
    vex("vmulsd", form_vex, 0xf2, 1, 0x59, 1, avx),
    vex("vdivps", form_vex, 0, 1, 0x5e, 3, avx),
    vex("vdivsd", form_vex, 0xf2, 1, 0x5e, 1, avx),
    vex("vsqrtpd", form_vex_2, 0x66, 1, 0x51, 3, avx),
    vex("vsqrtss", form_vex, 0xf3, 1, 0x51, 1, avx),
    vex("vminpd", form_vex, 0x66, 1, 0x5d, 3, avx),
    vex("vmaxps", form_vex, 0, 1, 0x5f, 3, avx),
    vex("vandps", form_vex, 0, 1, 0x54, 3, avx),
    vex("vxorpd", form_vex, 0x66, 1, 0x57, 3, avx),
    vex("vhaddps", form_vex, 0xf2, 1, 0x7c, 3, avx),
    vex("vaddsubpd", form_vex, 0x66, 1, 0xd0, 3, avx),
    vex("vshufps", form_vex, 0, 1, 0xc6, 3, avx, 1),
    vex("vunpckhps", form_vex, 0, 1, 0x15, 3, avx),
    vex("vblendps", form_vex, 0x66, 3, 0x0c, 3, avx, 1),
    masked(vex("vroundpd", form_vex_2, 0x66, 3, 0x09, 3, avx, 1), 0x0f),
    masked(vex("vroundss", form_vex, 0x66, 3, 0x0a, 1, avx, 1), 0x0f),
    vex("vcvtps2pd", form_vex_2, 0, 1, 0x5a, 3, avx),
    vex("vcvtdq2ps", form_vex_2, 0, 1, 0x5b, 3, avx),
    vex("vcvttps2dq", form_vex_2, 0xf3, 1, 0x5b, 3, avx),
    vex("vcvtsd2ss", form_vex, 0xf2, 1, 0x5a, 1, avx),
    vex("vucomisd", form_vex_2, 0x66, 1, 0x2e, 1, avx, 0, 0, 0, true, all_flags),
    vex("vcomiss", form_vex_2, 0, 1, 0x2f, 1, avx, 0, 0, 0, true, all_flags),
    vex("vblendvps", form_vex_4, 0x66, 3, 0x4a, 3, avx),
    vex("vblendvpd", form_vex_4, 0x66, 3, 0x4b, 3, avx),
    vex("vpblendvb", form_vex_4, 0x66, 3, 0x4c, 1, avx),
    vex("vpblendvb", form_vex_4, 0x66, 3, 0x4c, 2, avx2),
    VEX_INTEGER("vpmuldq", 0x66, 2, 0x28),
    VEX_INTEGER("vpminsb", 0x66, 2, 0x38),
    VEX_INTEGER("vpmaxub", 0x66, 1, 0xde),
    VEX_INTEGER("vpcmpeqq", 0x66, 2, 0x29),
    VEX_INTEGER("vpunpcklqdq", 0x66, 1, 0x6c),
    VEX_INTEGER("vpackuswb", 0x66, 1, 0x67),
    VEX_INTEGER("vpmulhrsw", 0x66, 2, 0x0b),
    VEX_INTEGER("vpmaddubsw", 0x66, 2, 0x04),
    VEX_INTEGER("vpsubsw", 0x66, 1, 0xe9),
    VEX_INTEGER("vpsrad", 0x66, 1, 0xe2),
    VEX_INTEGER("vphsubw", 0x66, 2, 0x05),
    VEX_INTEGER("vpsllq", 0x66, 1, 0xf3),
    VEX_INTEGER("vpsrlq", 0x66, 1, 0xd3),
    VEX_INTEGER("vpaddw", 0x66, 1, 0xfd),
    VEX_INTEGER("vpsubd", 0x66, 1, 0xfa),
    VEX_INTEGER("vpsubb", 0x66, 1, 0xf8),
    VEX_INTEGER("vpmulhw", 0x66, 1, 0xe5),
    VEX_INTEGER("vpmaxsw", 0x66, 1, 0xee),
    VEX_INTEGER("vpminub", 0x66, 1, 0xda),
    VEX_INTEGER("vpavgb", 0x66, 1, 0xe0),
    VEX_INTEGER("vpcmpeqb", 0x66, 1, 0x74),
    VEX_INTEGER("vpcmpeqd", 0x66, 1, 0x76),
    VEX_INTEGER("vpcmpgtw", 0x66, 1, 0x65),
    VEX_INTEGER("vpcmpgtd", 0x66, 1, 0x66),
    VEX_INTEGER("vpunpckhbw", 0x66, 1, 0x68),
    VEX_INTEGER("vpunpcklbw", 0x66, 1, 0x60),
    VEX_INTEGER("vpackssdw", 0x66, 1, 0x6b),
    VEX_INTEGER("vpsignb", 0x66, 2, 0x08),
    VEX_INTEGER("vpsignd", 0x66, 2, 0x0a),
    VEX_INTEGER("vphaddw", 0x66, 2, 0x01),
    VEX_INTEGER("vpminsd", 0x66, 2, 0x39),
    VEX_INTEGER("vpmaxud", 0x66, 2, 0x3f),
    VEX_INTEGER("vpminud", 0x66, 2, 0x3b),
    VEX_INTEGER("vpmaxsb", 0x66, 2, 0x3c),
    vex("vpsrlvq", form_vex, 0x66, 2, 0x45, 3, avx2, 0, 1),
    vex("vpabsw", form_vex_2, 0x66, 2, 0x1d, 1, avx),
    vex("vpbroadcastq", form_vex_2, 0x66, 2, 0x59, 3, avx2),
    vex("vpbroadcastw", form_vex_2, 0x66, 2, 0x79, 3, avx2),
    vex("vbroadcastsd", form_vex_2, 0x66, 2, 0x19, 2, avx2),
    vex("vbroadcasti128", form_vex_2, 0x66, 2, 0x5a, 2, avx2, 0, 0, 0, 2),
    vex("vbroadcastf128", form_vex_2, 0x66, 2, 0x1a, 2, avx, 0, 0, 0, 2),
    vex("vpmaskmovd", form_vex, 0x66, 2, 0x8c, 3, avx2, 0, 0, 0, 2),
    vex("vpmaskmovq", form_vex, 0x66, 2, 0x8e, 3, avx2, 0, 1, 0, 2),
    vex("vmaskmovps", form_vex, 0x66, 2, 0x2c, 3, avx, 0, 0, 0, 2),
    vex("vmaskmovpd", form_vex, 0x66, 2, 0x2f, 3, avx, 0, 0, 0, 2),
    vex("vsubps", form_vex, 0, 1, 0x5c, 3, avx),
    vex("vsubss", form_vex, 0xf3, 1, 0x5c, 1, avx),
    vex("vsubsd", form_vex, 0xf2, 1, 0x5c, 1, avx),
    vex("vmulpd", form_vex, 0x66, 1, 0x59, 3, avx),
    vex("vmulss", form_vex, 0xf3, 1, 0x59, 1, avx),
    vex("vdivpd", form_vex, 0x66, 1, 0x5e, 3, avx),
    vex("vdivss", form_vex, 0xf3, 1, 0x5e, 1, avx),
    vex("vsqrtps", form_vex_2, 0, 1, 0x51, 3, avx),
    vex("vsqrtsd", form_vex, 0xf2, 1, 0x51, 1, avx),
    vex("vminps", form_vex, 0, 1, 0x5d, 3, avx),
    vex("vmaxpd", form_vex, 0x66, 1, 0x5f, 3, avx),
    vex("vminss", form_vex, 0xf3, 1, 0x5d, 1, avx),
    vex("vmaxsd", form_vex, 0xf2, 1, 0x5f, 1, avx),
    vex("vandnps", form_vex, 0, 1, 0x55, 3, avx),
    vex("vorpd", form_vex, 0x66, 1, 0x56, 3, avx),
    vex("vxorps", form_vex, 0, 1, 0x57, 3, avx),
    vex("vandpd", form_vex, 0x66, 1, 0x54, 3, avx),
    vex("vunpcklpd", form_vex, 0x66, 1, 0x14, 3, avx),
    vex("vshufpd", form_vex, 0x66, 1, 0xc6, 3, avx, 1),
    vex("vblendpd", form_vex, 0x66, 3, 0x0d, 3, avx, 1),
    vex("vhsubpd", form_vex, 0x66, 1, 0x7d, 3, avx),
    vex("vaddsubps", form_vex, 0xf2, 1, 0xd0, 3, avx),
    vex("vmovshdup", form_vex_2, 0xf3, 1, 0x16, 3, avx),
    vex("vmovsldup", form_vex_2, 0xf3, 1, 0x12, 3, avx),
    vex("vmovddup", form_vex_2, 0xf2, 1, 0x12, 3, avx),
    vex("vcvtpd2ps", form_vex_2, 0x66, 1, 0x5a, 3, avx),
    vex("vcvtps2dq", form_vex_2, 0x66, 1, 0x5b, 3, avx),
    vex("vcvtdq2pd", form_vex_2, 0xf3, 1, 0xe6, 3, avx),
    vex("vcvttpd2dq", form_vex_2, 0x66, 1, 0xe6, 3, avx),
    vex("vcvtss2sd", form_vex, 0xf3, 1, 0x5a, 1, avx),
    masked(vex("vroundps", form_vex_2, 0x66, 3, 0x08, 3, avx, 1), 0x0f),
    masked(vex("vroundsd", form_vex, 0x66, 3, 0x0b, 1, avx, 1), 0x0f),
    vex("vinsertps", form_vex, 0x66, 3, 0x21, 1, avx, 1),
    vex("vmovaps", form_vex_2, 0, 1, 0x28, 3, avx),
    vex("vmovups", form_vex_2, 0, 1, 0x10, 3, avx),
    vex("vmovd", form_vex_from_gpr, 0x66, 1, 0x6e, 1, avx, 0, 0, 1),
    vex("vmovd", form_vex_to_gpr, 0x66, 1, 0x7e, 1, avx),
    vex("vpextrd", form_vex_to_gpr, 0x66, 3, 0x16, 1, avx, 1),
    vex("vpextrb", form_vex_to_gpr, 0x66, 3, 0x14, 1, avx, 1),
    vex("vpextrw", form_vex_to_gpr, 0x66, 3, 0x15, 1, avx, 1),
    vex("vextractps", form_vex_to_gpr, 0x66, 3, 0x17, 1, avx, 1),
    vex("vpinsrd", form_vex_from_gpr, 0x66, 3, 0x22, 1, avx, 1),
    vex("vpinsrb", form_vex_from_gpr, 0x66, 3, 0x20, 1, avx, 1),
    vex("vpinsrw", form_vex_from_gpr, 0x66, 1, 0xc4, 1, avx, 1),
    vex("vcvtsi2sd", form_vex_from_gpr, 0xf2, 1, 0x2a, 1, avx),
    vex("vcvtsi2ss", form_vex_from_gpr, 0xf3, 1, 0x2a, 1, avx),
    vex("vpmovmskb", form_vex_gpr_rm, 0x66, 1, 0xd7, 1, avx, 0, 0, 0, 0),
    vex("vpmovmskb", form_vex_gpr_rm, 0x66, 1, 0xd7, 2, avx2, 0, 0, 0, 0),
    vex("vmovmskps", form_vex_gpr_rm, 0, 1, 0x50, 3, avx, 0, 0, 0, 0),
    vex("vcvttsd2si", form_vex_gpr_rm, 0xf2, 1, 0x2c, 1, avx),
    vex("vcvtss2si", form_vex_gpr_rm, 0xf3, 1, 0x2d, 1, avx),
    // FMA, F16C, and AES and PCLMULQDQ in VEX.
    vex("vfmadd231pd", form_vex, 0x66, 2, 0xb8, 3, fma, 0, 1),
    vex("vfmadd132sd", form_vex, 0x66, 2, 0x99, 1, fma, 0, 1),
    vex("vfmadd213ss", form_vex, 0x66, 2, 0xa9, 1, fma),
    vex("vfmsub213ps", form_vex, 0x66, 2, 0xaa, 3, fma),
    vex("vfmsub132ss", form_vex, 0x66, 2, 0x9b, 1, fma),
    vex("vfnmadd132pd", form_vex, 0x66, 2, 0x9c, 3, fma, 0, 1),
    vex("vfnmsub213sd", form_vex, 0x66, 2, 0xaf, 1, fma, 0, 1),
    vex("vfnmsub231ps", form_vex, 0x66, 2, 0xbe, 3, fma),
    vex("vfmaddsub132ps", form_vex, 0x66, 2, 0x96, 3, fma),
    vex("vfmsubadd213pd", form_vex, 0x66, 2, 0xa7, 3, fma, 0, 1),
    vex("vaesenclast", form_vex, 0x66, 2, 0xdd, 1, avx_aes),
    vex("vaesdec", form_vex, 0x66, 2, 0xde, 1, avx_aes),
    vex("vaesimc", form_vex_2, 0x66, 2, 0xdb, 1, avx_aes),
    vex("vaeskeygenassist", form_vex_2, 0x66, 3, 0xdf, 1, avx_aes, 1),
    vex("vfmadd132ps", form_vex, 0x66, 2, 0x98, 3, fma),
    vex("vfmadd213pd", form_vex, 0x66, 2, 0xa8, 3, fma, 0, 1),
    vex("vfmadd231ss", form_vex, 0x66, 2, 0xb9, 1, fma),
    vex("vfmsub132pd", form_vex, 0x66, 2, 0x9a, 3, fma, 0, 1),
    vex("vfmsub231ps", form_vex, 0x66, 2, 0xba, 3, fma),
    vex("vfnmadd213ps", form_vex, 0x66, 2, 0xac, 3, fma),
    vex("vfnmadd231sd", form_vex, 0x66, 2, 0xbd, 1, fma, 0, 1),
    vex("vfnmsub132ps", form_vex, 0x66, 2, 0x9e, 3, fma),
    vex("vfmaddsub213pd", form_vex, 0x66, 2, 0xa6, 3, fma, 0, 1),
    vex("vfmsubadd231ps", form_vex, 0x66, 2, 0xb7, 3, fma),
    vex("vcvtph2ps", form_vex_2, 0x66, 2, 0x13, 3, f16c),
    masked(vex("vcvtps2ph", form_vex_store, 0x66, 3, 0x1d, 3, f16c, 1), 0x07),
    vex("vaesenc", form_vex, 0x66, 2, 0xdc, 1, avx_aes),
    vex("vaesdeclast", form_vex, 0x66, 2, 0xdf, 1, avx_aes),
    masked(vex("vpclmulqdq", form_vex, 0x66, 3, 0x44, 1, avx_pclmul, 1), 0x11),
    // VAES and VPCLMULQDQ: the same on 256-bit registers.
    vex("vaesenc", form_vex, 0x66, 2, 0xdc, 2, vaes),
    vex("vaesenclast", form_vex, 0x66, 2, 0xdd, 2, vaes),
    vex("vaesdec", form_vex, 0x66, 2, 0xde, 2, vaes),
    vex("vaesdeclast", form_vex, 0x66, 2, 0xdf, 2, vaes),
    masked(vex("vpclmulqdq", form_vex, 0x66, 3, 0x44, 2, vpclmul, 1), 0x11),
    // Kept between a VEX block and a legacy-SSE one.
    vex("vzeroupper", form_vzeroupper, 0, 1, 0x77, 1, avx, 0, 0, 0, false),
};

// This build's rows: a 32-bit build's table holds no 64-bit instruction.
constexpr int every_row_count = sizeof every_row / sizeof every_row[0];

// The table after filtering. The array has room for the whole table, so in a 32-bit build the
// places past `count` are zeroed rows that must not be used.
struct build_rows {
    // Rows keep the order they have in every_row; a row's index here is the number that sequences,
    // templates and needs classes use for it.
    x86_row rows[every_row_count];
    int count;
};

// Copies the rows this build can encode, at compile time. The copy keeps their order, which leaves
// vzeroupper last in both builds, as vzeroupper_row expects.
constexpr build_rows choose_build_rows()
{
    // The braces zero the count before it is used as an index, and a constexpr function needs the
    // places left unfilled to have a value too.
    build_rows chosen{};
    for (const x86_row& row : every_row)
        if (!row.only_64 || wide_mode)
            chosen.rows[chosen.count++] = row;
    return chosen;
}

// A constexpr object with static storage, so the pointer `rows` into it is itself constant and
// stays valid for callers of find_x86_rows.
constexpr build_rows this_build = choose_build_rows();
constexpr const x86_row* rows = this_build.rows;
constexpr int row_count = this_build.count;
// The last row is kept out of the random choice: find_usable_rows stops before it, and
// make_code_sequence puts it in by number when a VEX block gives way to a legacy one.
constexpr int vzeroupper_row = row_count - 1;
// Guards that rule: a row added after vzeroupper in the table would be taken for it, so new rows
// go before it.
static_assert(every_row[every_row_count - 1].form == form_vzeroupper);

// The rows' needs, told apart once: a sequence asks the features about
// each of a few dozen, not about each of the rows.
struct needs_classes {
    // 64 places because find_usable_rows keeps one bit for each class in a 64-bit word.
    feature_bits distinct[64];
    int count;
    // For each row, the index of its needs in `distinct`.
    unsigned char of_row[row_count];
};

// Compares the feature fields one by one. A field that some row's needs used but this list lacked
// would put rows with different needs in one class, and they would then be allowed or refused
// together.
constexpr bool same_needs(const feature_bits& a, const feature_bits& b)
{
    return a.cpuid1_ecx == b.cpuid1_ecx && a.cpuid1_edx == b.cpuid1_edx && a.cpuid7_ebx == b.cpuid7_ebx &&
           a.cpuid7_1_eax == b.cpuid7_1_eax && a.extended1_ecx == b.extended1_ecx && a.cpuid7_ecx == b.cpuid7_ecx &&
           a.xcr0 == b.xcr0 && a.hwcap == b.hwcap;
}

// Gives each row the first class with equal needs, adding one where none matches. The first row,
// an add with no needs, finds no classes and makes class 0; later rows without needs stop at c = 0
// and share it.
constexpr needs_classes classify_needs()
{
    needs_classes classes{};
    for (int row = 0; row < row_count; ++row) {
        int c = 0;
        while (c < classes.count && !same_needs(classes.distinct[c], rows[row].info.needs))
            ++c;
        // c reaches the count when the search found no equal, and the new class then takes exactly
        // that index. Writing past the array would fail the build, since this is evaluated at
        // compile time.
        if (c == classes.count)
            classes.distinct[classes.count++] = rows[row].info.needs;
        classes.of_row[row] = static_cast<unsigned char>(c);
    }
    return classes;
}

// Worked out by the compiler, so a running program does no comparing of needs between rows.
constexpr needs_classes row_needs = classify_needs();
// More than 64 classes would not fit the bits of `met` in find_usable_rows; shifting by 64 or more
// is undefined.
static_assert(row_needs.count <= 64);

// The registers: the scratch's base, which the body never writes nor
// reads (its value is an address, not the same in two runs), and the
// stack pointer, which it leaves alone.
constexpr int base_register = 3;  // rbx, ebx
// 14 is sixteen less rbx and rsp; 6 is eight less ebx and esp.
constexpr int gpr_count = wide_mode ? 14 : 6;
// Encoding numbers, with 3 (rbx) and 4 (rsp) left out. The first six serve 32-bit code as they
// are. Entry 0 must stay rax: put_entry loads it last and put_end stores it first, because both
// address the state through it.
constexpr int gpr_numbers[14] = {0, 1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// Registers 8 to 15 need REX or VEX bits that 32-bit code does not have.
constexpr int vector_count = wide_mode ? 16 : 8;

// The state's words: the general registers in gpr_numbers' order, the
// flags, MXCSR, then each vector register's four 64-bit words.
constexpr int flags_word = gpr_count;
// In a 64-bit build the general registers take words 0 to 13, the flags 14, MXCSR 15 and the
// vectors 16 to 79. In a 32-bit build they take 0 to 5, then 6, 7, and 8 to 39.
constexpr int mxcsr_word = gpr_count + 1;
constexpr int vector_word = gpr_count + 2;
// Four words are kept for each vector register even where its upper half is not stored, so the
// layout does not depend on the processor. That gives 80 words in a 64-bit build and 40 in a
// 32-bit one.
constexpr int state_words = vector_word + 4 * vector_count;
// The shared state type has a fixed number of words, and the generated code writes by offset with
// no check of its own, so the layout must fit it at compile time.
static_assert(state_words <= most_state_words);

// MXCSR: the exception flags (0-5), DAZ (6), the masks (7-12), the
// rounding (13-14), FTZ (15); above them reserved, and ldmxcsr faults on them.
constexpr unsigned mxcsr_masks = 0x1f80;
// The sixteen defined bits. make_code_sequence uses them as the mask with which MXCSR is compared.
constexpr unsigned mxcsr_defined = 0xffff;

constexpr int flags_initial = 0x202;  // bit 1, always set, and IF

// One step of SplitMix64: the state moves on by a fixed odd constant and the result is a mix of
// the new state. The same starting state gives the same values on any machine, which is what makes
// a sequence repeatable from its seed and index.
std::uint64_t next_bits(std::uint64_t& state)
{
    state += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// A number from 0 to count - 1. The top 32 random bits are scaled by count and the whole part is
// kept, with no division: for a top half of 0x80000000 and a count of 6 the product is 3 * 2^32,
// so the result is 3. A count of 0 gives 0, so callers that index with the result need a count
// above 0.
unsigned pick(std::uint64_t& state, unsigned count)
{
    return static_cast<unsigned>(((next_bits(state) >> 32) * count) >> 32);
}

// A position in a buffer the caller owns. Writing does not check for room, so the buffer must hold
// the longest code that can be asked for; make_code_sequence limits this by limiting the
// instructions.
struct code_writer {
    std::uint8_t* bytes;
    // Bytes written so far, which is also the offset of the next instruction from the start of the
    // code.
    int length;
};

void put(code_writer& code, unsigned byte)
{
    code.bytes[code.length++] = static_cast<std::uint8_t>(byte);
}

// Writes the low `count` bytes, lowest first, as x86 stores immediates and displacements:
// 0x12345678 in 4 bytes comes out as 78 56 34 12. A count of 0 writes nothing, and a count above 8
// would shift past the 64-bit value.
void put_bytes(code_writer& code, std::uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        put(code, static_cast<unsigned>(value >> (8 * i)) & 0xff);
}

// An r/m operand: a register, or memory at base + disp.
struct operand {
    bool memory;
    // The full register number, 0 to 15. ModRM takes its low three bits and the REX or VEX prefix
    // the fourth, so the prefix and put_modrm must be given the same operand.
    int number;  // the register, or the base where memory
    // Used for memory alone; in_register leaves it 0.
    int disp;
};

operand in_register(int number)
{
    return {false, number, 0};
}

operand at(int base, int disp)
{
    return {true, base, disp};
}

// Writes ModRM and the displacement. `reg` is a register number or an opcode extension; just its
// low three bits go here, so its fourth bit must already be in the prefix. A memory base must be
// one that needs neither a SIB byte nor a prefix bit.
void put_modrm(code_writer& code, int reg, const operand& rm)
{
    const unsigned field = static_cast<unsigned>(reg & 7) << 3;
    if (!rm.memory) {
        // Mode 3 in the top two bits makes the r/m field a register: reg 1 with rm 2 gives 0xc0 |
        // 0x08 | 0x02 = 0xca.
        put(code, 0xc0 | field | (rm.number & 7));
        return;
    }
    // Every base taken here (rax, rbx) needs no SIB byte; rsp's is written apart.
    if (rm.disp >= -128 && rm.disp < 128) {
        // Mode 1, a signed byte of displacement. It is used for a displacement of 0 as well, which
        // costs a byte but avoids the separate mode 0. For [rax + 16] with reg 1 the bytes are 48
        // 10.
        put(code, 0x40 | field | (rm.number & 7));
        put(code, static_cast<unsigned>(rm.disp) & 0xff);
    } else {
        // Mode 2, four bytes of displacement. 128 already needs it, since the byte 0x80 would be
        // read as -128.
        put(code, 0x80 | field | (rm.number & 7));
        put_bytes(code, static_cast<std::uint32_t>(rm.disp), 4);
    }
}

// The opcode map's escape bytes: none for 0, 0f for 1, 0f 38 for 2 and 0f 3a for 3. Maps 2 and 3
// extend the 0f escape, so the first test covers them too.
void put_map(code_writer& code, unsigned map)
{
    if (map >= 1)
        put(code, 0x0f);
    if (map == 2)
        put(code, 0x38);
    if (map == 3)
        put(code, 0x3a);
}

// A legacy encoding: its mandatory prefix, REX where it needs one (or
// where a byte register of 4 to 7 must be spl..dil, not ah..bh), the opcode.
void put_legacy(code_writer& code, unsigned prefix, bool wide, unsigned map, unsigned opcode, int reg,
                const operand& rm, bool byte_rm = false, bool byte_reg = false)
{
    // The mandatory prefix goes before REX, because REX counts only when it stands directly before
    // the opcode or its escape bytes; in the other order the processor would ignore it.
    if (prefix)
        put(code, prefix);
    if (wide_mode) {
        // W is bit 3, R (the reg field's fourth bit) bit 2, and B (the r/m field's) bit 0. For a
        // 64-bit operation with reg 9 and rm 12 this is 8 | 4 | 1 = 13, written as 0x4d. A memory
        // operand adds no B, as its base is below 8.
        const unsigned rex = (wide ? 8u : 0u) | (reg >> 3 & 1u) << 2 | (rm.memory ? 0u : (rm.number >> 3 & 1u));
        if (rex || (byte_rm && !rm.memory && rm.number >= 4 && rm.number < 8) || (byte_reg && reg >= 4 && reg < 8))
            put(code, 0x40 | rex);
    }
    // The order from here on is fixed by the encoding: escape bytes, opcode, ModRM with its
    // displacement. An immediate, if there is one, is written by the caller afterwards.
    put_map(code, map);
    put(code, opcode);
    put_modrm(code, reg, rm);
}

// VEX folds the mandatory prefix into two bits: 66 is 1, f3 is 2, f2 is 3, and none is 0.
unsigned vex_pp(unsigned prefix)
{
    return prefix == 0x66 ? 1 : prefix == 0xf3 ? 2 : prefix == 0xf2 ? 3 : 0;
}

void put_vex(code_writer& code, unsigned prefix, unsigned map, bool wide, bool long_vector, int reg, int vvvv,
             const operand& rm, unsigned opcode)
{
    // VEX stores the register's fourth bit inverted: 1 for registers 0 to 7 and 0 for 8 to 15. b
    // does the same for the r/m register, and a memory base, being below 8, gives 1.
    const unsigned r = ~static_cast<unsigned>(reg) >> 3 & 1;
    const unsigned b = rm.memory ? 1 : ~static_cast<unsigned>(rm.number) >> 3 & 1;
    // The last prefix byte's low seven bits: vvvv inverted, the vector length, and the prefix
    // code. An instruction without a vvvv operand passes 0, which inverts to the 1111 the encoding
    // demands. For vmovdqu ymm0 from [rax + ...] this is 0x78 | 4 | 2 = 0x7e.
    const unsigned tail = (~static_cast<unsigned>(vvvv) & 15) << 3 | (long_vector ? 4u : 0u) | vex_pp(prefix);
    // The two-byte prefix has no room for the map, W or B, so it serves only map 1 with W clear
    // and an r/m register below 8. The vmovdqu above comes out as c5 fe 6f, its r of 1 adding 0x80
    // to the 0x7e.
    if (map == 1 && !wide && b == 1) {
        put(code, 0xc5);
        put(code, r << 7 | tail);
    } else {
        put(code, 0xc4);
        // Bit 6 is the inverted X, set because no operand written through here has an index
        // register. The low bits hold the map's number as it is.
        put(code, r << 7 | 1u << 6 | b << 5 | map);
        put(code, (wide ? 0x80u : 0u) | tail);
    }
    put(code, opcode);
    put_modrm(code, reg, rm);
}

// Draws from gpr_numbers, so rbx and rsp cannot come up: writing the first would lose the way to
// the scratch and the frame, writing the second the stack.
int choose_gpr(std::uint64_t& state)
{
    return gpr_numbers[pick(state, gpr_count)];
}

// A byte register: in 32-bit code 0-7 are al, cl, dl, bl, ah, ch, dh, bh,
// and bl, bh are the scratch's base.
int choose_byte_register(std::uint64_t& state)
{
    // Leaves out 3 (bl) and 7 (bh). In 64-bit code the numbers 4 to 7 mean spl to dil under a REX
    // prefix, so there the choice of general registers serves as it is.
    constexpr int narrow[6] = {0, 1, 2, 4, 5, 6};
    return wide_mode ? choose_gpr(state) : narrow[pick(state, 6)];
}

int choose_vector(std::uint64_t& state)
{
    return static_cast<int>(pick(state, vector_count));
}

// A place in the scratch `align` bytes long and aligned to them (legacy
// SSE's 16-byte operands must be).
operand choose_scratch(std::uint64_t& state, int align)
{
    // Picks one of the aligned slots, so the operand ends inside the scratch: with an align of 16
    // a pick of 3 gives [rbx + 48], covering bytes 48 to 63. The offset alone is aligned here;
    // movdqa and its 32-byte VEX form also need the frame's scratch to start on such a boundary.
    return at(base_register, static_cast<int>(pick(state, sequence_scratch_bytes / align)) * align);
}

operand choose_gpr_or_memory(std::uint64_t& state, unsigned memory)
{
    // The rows of memory alone (movbe) take a place of their own alignment.
    if (memory == 2 || (memory == 1 && pick(state, 4) == 0))
        return choose_scratch(state, memory == 2 ? 16 : 8);
    // Reached for a row of registers alone and for three draws in four of a row that takes either.
    // A row with memory 0 makes no draw for the choice.
    return in_register(choose_gpr(state));
}

// The vector counterpart of choose_gpr_or_memory, with the place's size given by the caller: 16
// bytes for xmm and 32 for ymm. Scalar and narrower loads get a full-sized place as well.
operand choose_vector_or_memory(std::uint64_t& state, unsigned memory, int bytes)
{
    if (memory == 2 || (memory == 1 && pick(state, 4) == 0))
        return choose_scratch(state, bytes);
    return in_register(choose_vector(state));
}

// Whether to use 64-bit operands. A draw is made only where both sizes are possible, so rows of
// one size take nothing from the random state, and neither does a 32-bit build.
bool choose_wide(std::uint64_t& state, unsigned sizes)
{
    if (!wide_mode)
        return false;
    // A row for 64 bits alone must get REX.W: without it cdqe, for one, would be cwde.
    if (sizes == 2)
        return true;
    if (sizes == 1)
        return false;
    return pick(state, 2) != 0;
}

void put_immediate(code_writer& code, std::uint64_t& state, int bytes, unsigned mask = 0xff)
{
    // One random value is drawn even when `bytes` is 0, so a row without an immediate still moves
    // the state on by a step. The mask applies to one-byte immediates alone; wider ones are
    // written as drawn.
    put_bytes(code, next_bits(state) & (bytes == 1 ? mask : ~0ULL), bytes);
}

// An operand size the row takes, in bits.
int choose_size(std::uint64_t& state, unsigned sizes)
{
    // Gathers the possible sizes and picks among them evenly. A row of sizes 15 has four choices
    // in 64-bit code and three (32, 16, 8) in 32-bit code.
    int choices[4], count = 0;
    if (sizes & 1)
        choices[count++] = 32;
    if ((sizes & 2) && wide_mode)
        choices[count++] = 64;
    if (sizes & 4)
        choices[count++] = 16;
    if (sizes & 8)
        choices[count++] = 8;
    // A set with no size this build can encode falls back to 32 bits, which also keeps the pick
    // away from an empty list.
    return count == 0 ? 32 : choices[pick(state, static_cast<unsigned>(count))];
}

// Byte operands need a separate choice because in 32-bit code the same number names another
// register: 7 is edi as a dword but bh, part of the scratch's base, as a byte.
int choose_sized_gpr(std::uint64_t& state, int size)
{
    return size == 8 ? choose_byte_register(state) : choose_gpr(state);
}

operand choose_sized_rm(std::uint64_t& state, unsigned memory, int size)
{
    // The register drawn here is dropped for 8-bit operands and drawn again from the byte
    // registers, for the reason given at choose_sized_gpr; a place in memory is kept, its 8 bytes
    // being enough for each size.
    const operand rm = choose_gpr_or_memory(state, memory);
    return rm.memory || size != 8 ? rm : in_register(choose_byte_register(state));
}

// A legacy integer instruction of `size` bits: 16 by the operand-size
// prefix, 8 by the opcode below the row's, as every such opcode pairs them.
void put_sized(code_writer& code, const x86_row& row, int size, unsigned opcode, int reg, const operand& rm,
               bool reg_is_register)
{
    // The operand-size prefix must come before the REX that put_legacy writes.
    if (size == 16)
        put(code, 0x66);
    // The row holds the wide opcode, and the byte form is one less: add's 0x01 becomes 0x00 and
    // the 0x81 group 0x80. `reg_is_register` is false where reg is an opcode extension, as an
    // extension of 4 to 7 needs no REX to name a byte register.
    const bool bytes = size == 8;
    put_legacy(code, row.prefix, size == 64, row.map, bytes ? opcode - 1 : opcode, reg, rm, bytes,
               bytes && reg_is_register);
}

int immediate_bytes(const x86_row& row, int size)
{
    // A four-byte immediate shrinks with the operand to 2 bytes at 16 bits and 1 at 8. At 64 bits
    // it stays 4, which the processor sign-extends. A wrong length here would make the following
    // bytes decode as something else.
    return size == 8 ? 1 : size == 16 && row.immediate == 4 ? 2 : row.immediate;
}

// One instruction of `row` with operands chosen from `state`.
void put_instruction(code_writer& code, const x86_row& row, std::uint64_t& state)
{
    // Vector length is settled first: rows with sizes 2 are 256-bit, rows with both are decided by
    // a draw, and the rest are 128-bit. vector_bytes follows it, so that a memory operand gets a
    // slot as long as the register.
    const bool long_vector = row.domain == domain_vex && (row.sizes == 2 || (row.sizes == 3 && pick(state, 2)));
    const int vector_bytes = long_vector ? 32 : 16;
    // Each form draws its operands in an order of its own and writes prefix, opcode, ModRM and
    // immediate. Where a form has an immediate its bytes come last, since the encoding puts them
    // after the displacement.
    switch (row.form) {
    case form_rm_r:
    case form_r_rm: {
        const int size = choose_size(state, row.sizes);
        // Drawn in a statement of its own, before the r/m operand: C++ leaves the order in which
        // arguments are evaluated open, and two draws in one call could give another sequence with
        // another compiler.
        const int reg = choose_sized_gpr(state, size);
        put_sized(code, row, size, row.opcode, reg, choose_sized_rm(state, row.memory, size), true);
        break;
    }
    // Rows whose r/m operand must be a register, such as bts with its offset in a register, or
    // xchg. Both operands are drawn at the same size.
    case form_rm_r_reg: {
        const int size = choose_size(state, row.sizes);
        const int reg = choose_sized_gpr(state, size);
        put_sized(code, row, size, row.opcode, reg, in_register(choose_sized_gpr(state, size)), true);
        break;
    }
    case form_rm_imm: {
        const int size = choose_size(state, row.sizes);
        const operand rm = choose_sized_rm(state, row.memory, size);
        // The 0x81 group has a shorter form, 0x83, with a sign-extended byte. It is tried half the
        // time, but not at 8 bits, where put_sized would turn 0x83 into 0x82. Other opcodes, as
        // test's and mov's, have no such form and make no draw.
        const bool short_immediate = row.opcode == 0x81 && size != 8 && pick(state, 2);
        put_sized(code, row, size, short_immediate ? 0x83 : row.opcode, row.digit, rm, false);
        // Must agree with the opcode just written: one byte after 0x83, otherwise the length that
        // fits the operand size.
        put_immediate(code, state, short_immediate ? 1 : immediate_bytes(row, size));
        break;
    }
    case form_rm_digit: {
        // One operand, with the row's digit in the reg field: 0xf7 is not with digit 2 and neg
        // with digit 3.
        const int size = choose_size(state, row.sizes);
        put_sized(code, row, size, row.opcode, row.digit, choose_sized_rm(state, row.memory, size), false);
        break;
    }
    case form_plain:
        // The operands are implied, so no ModRM follows. REX.W is what turns cwde into cdqe and
        // cdq into cqo.
        if (wide_mode && row.sizes == 2)
            put(code, 0x48);
        put(code, row.opcode);
        break;
    case form_shift_imm:
    case form_bit_imm: {
        const bool wide = choose_wide(state, row.sizes);
        put_legacy(code, row.prefix, wide, row.map, row.opcode, row.digit, choose_gpr_or_memory(state, row.memory));
        // 1 to 63 for 64-bit operands and 1 to 31 for 32-bit ones. A count of 0 is avoided because
        // it leaves the flags unchanged, while the shift rows state that they are written.
        put(code, 1 + pick(state, wide ? 63 : 31));
        break;
    }
    case form_shift_cl:
    case form_double_cl: {
        const bool wide = choose_wide(state, row.sizes);
        // A shift has its digit in the reg field; shld and shrd have a second register there. The
        // count is whatever cl holds at that point, so it may be 0, which is why these rows list
        // no flags as written.
        const int reg = row.form == form_shift_cl ? row.digit : choose_gpr(state);
        put_legacy(code, row.prefix, wide, row.map, row.opcode, reg, choose_gpr_or_memory(state, row.memory));
        break;
    }
    case form_double_imm: {
        const bool wide = choose_wide(state, row.sizes);
        const int reg = choose_gpr(state);
        put_legacy(code, row.prefix, wide, row.map, row.opcode, reg, choose_gpr_or_memory(state, row.memory));
        // The same range as the single shifts, for the same reason: the row's written flags hold
        // for a count other than 0.
        put(code, 1 + pick(state, wide ? 63 : 31));
        break;
    }
    case form_imul_imm: {
        const bool wide = choose_wide(state, row.sizes);
        const int reg = choose_gpr(state);
        put_legacy(code, row.prefix, wide, row.map, row.opcode, reg, choose_gpr_or_memory(state, row.memory));
        // One byte for opcode 0x6b and four for 0x69, as the row says; the processor sign-extends
        // either to the operand's width.
        put_immediate(code, state, row.immediate, row.immediate_mask);
        break;
    }
    case form_mov_imm:
    case form_mov_wide_imm:
    case form_bswap: {
        const bool wide = choose_wide(state, row.sizes);
        const int reg = choose_gpr(state);
        // These forms keep the register in the opcode's low three bits and have no ModRM, so
        // put_legacy does not fit. The register's fourth bit goes to REX.B: a 64-bit bswap of r9
        // is 49 0f c9.
        if (wide_mode && (wide || reg >= 8))
            put(code, 0x40 | (wide ? 8u : 0u) | (reg >> 3 & 1u));
        put_map(code, row.map);
        put(code, row.opcode + (reg & 7));
        // Four bytes for mov, eight for movabs and none for bswap, where just the random state
        // moves on.
        put_immediate(code, state, row.immediate, row.immediate_mask);
        break;
    }
    case form_lea: {
        // lea r, [base + index * scale + disp32]: an address computed, never read.
        const bool wide = choose_wide(state, row.sizes);
        // Base and index come from choose_gpr, which cannot give rbx. The scratch's address
        // differs between runs, and an address computed from it would carry that difference into
        // the compared registers.
        const int reg = choose_gpr(state), base = choose_gpr(state), index = choose_gpr(state);
        if (wide_mode) {
            // With a SIB byte all three registers can need a fourth bit: R for reg, X for the
            // index and B for the base. put_legacy knows no index, so the prefix is put together
            // here.
            const unsigned rex = (wide ? 8u : 0u) | (reg >> 3 & 1u) << 2 | (index >> 3 & 1u) << 1 | (base >> 3 & 1u);
            if (rex)
                put(code, 0x40 | rex);
        }
        put(code, row.opcode);
        // Mode 2 with r/m 4: a SIB byte follows, then four bytes of displacement. In this mode
        // base number 5 is an ordinary base, so rbp and r13 need no special case.
        put(code, 0x84 | (reg & 7) << 3);
        // Scale in the top two bits, then index, then base. Index 4 without REX.X would mean no
        // index at all; rsp is not among the choices, and r12 comes with X set, so it is a real
        // index.
        put(code, pick(state, 4) << 6 | (index & 7) << 3 | (base & 7));
        put_immediate(code, state, 4);
        break;
    }
    case form_setcc:
        // The written byte is the r/m operand, and the last argument marks it as one so that spl
        // to dil get their REX in 64-bit code. The reg field is unused and left 0.
        put_legacy(code, 0, false, row.map, row.opcode, 0, in_register(choose_byte_register(state)), true);
        break;
    case form_extend: {
        // digit: the source's bytes (1, 2; 4 for movsxd's 64-bit destination).
        const bool wide = row.digit == 4 || choose_wide(state, row.sizes);
        // The destination is a full register, while the source's width depends on digit. The byte
        // source is drawn from the byte registers, which in 32-bit code keeps bl and bh out.
        const int reg = choose_gpr(state);
        const operand rm = row.memory && pick(state, 4) == 0 ? choose_scratch(state, 8)
                           : row.digit == 1                  ? in_register(choose_byte_register(state))
                                                             : in_register(choose_gpr(state));
        // The last argument asks for a bare REX where a byte source is register 4 to 7; without it
        // the processor would read ah, ch, dh or bh.
        put_legacy(code, row.prefix, wide, row.map, row.opcode, reg, rm, row.digit == 1);
        break;
    }
    case form_vex_gpr:
    case form_vex_gpr_nds:
    case form_vex_gpr_imm: {
        const bool wide = choose_wide(state, row.sizes);
        const int reg = choose_gpr(state);
        // rorx has no vvvv operand, and put_vex needs 0 there to write the required 1111. The
        // other rows of this group have a register in it.
        const int vvvv = row.form == form_vex_gpr_imm ? 0 : choose_gpr(state);
        put_vex(code, row.prefix, row.map, wide, false, reg, vvvv, choose_gpr_or_memory(state, row.memory), row.opcode);
        // The count for rorx, 0 to 63 or 0 to 31. Zero is allowed here, unlike in the shifts
        // above, as rorx touches no flags.
        if (row.immediate)
            put(code, pick(state, wide ? 64 : 32));
        break;
    }
    // blsr, blsmsk and blsi: the destination is in vvvv, and the reg field holds the digit that
    // tells the three apart.
    case form_vex_gpr_ndd: {
        const bool wide = choose_wide(state, row.sizes);
        const int vvvv = choose_gpr(state);
        put_vex(code, row.prefix, row.map, wide, false, row.digit, vvvv, choose_gpr_or_memory(state, row.memory),
                row.opcode);
        break;
    }
    case form_sse:
    case form_sse_store: {
        const int reg = choose_vector(state);
        // Stores share this path, as their opcode alone makes the r/m operand the target. Memory
        // places are 16 bytes and aligned to them, which movdqa, movaps and the arithmetic with a
        // memory operand require.
        put_legacy(code, row.prefix, row.wide_bit, row.map, row.opcode, reg,
                   choose_vector_or_memory(state, row.memory, 16));
        put_immediate(code, state, row.immediate, row.immediate_mask);
        break;
    }
    case form_sse_shift:
        // Shifts by an immediate change the r/m register in place, with the digit in the reg field
        // choosing the shift: on opcode 0x72, 2 is psrld, 4 psrad and 6 pslld.
        put_legacy(code, row.prefix, false, row.map, row.opcode, row.digit, in_register(choose_vector(state)));
        put_immediate(code, state, row.immediate, row.immediate_mask);
        break;
    // In both directions the vector register is in the reg field and the general register or
    // memory in r/m, so one path writes the two.
    case form_sse_to_gpr:
    case form_sse_from_gpr: {
        const int reg = choose_vector(state);
        put_legacy(code, row.prefix, row.wide_bit, row.map, row.opcode, reg, choose_gpr_or_memory(state, row.memory));
        put_immediate(code, state, row.immediate, row.immediate_mask);
        break;
    }
    // The other way about: the general register is in the reg field and the vector in r/m, as for
    // pmovmskb and cvttsd2si.
    case form_sse_gpr_rm: {
        const int reg = choose_gpr(state);
        put_legacy(code, row.prefix, row.wide_bit, row.map, row.opcode, reg,
                   choose_vector_or_memory(state, row.memory, 16));
        put_immediate(code, state, row.immediate, row.immediate_mask);
        break;
    }
    case form_vex:
    case form_vex_4: {
        const int reg = choose_vector(state), vvvv = choose_vector(state);
        // Three operands: reg, vvvv and r/m. For the FMA rows reg is also a source, which changes
        // nothing in the encoding.
        put_vex(code, row.prefix, row.map, row.wide_bit, long_vector, reg, vvvv,
                choose_vector_or_memory(state, row.memory, vector_bytes), row.opcode);
        // The blends' fourth register sits in the high four bits of a trailing byte, where other
        // rows have an immediate: register 5 is written as 0x50.
        if (row.form == form_vex_4)
            put(code, static_cast<unsigned>(choose_vector(state)) << 4);
        else
            put_immediate(code, state, row.immediate, row.immediate_mask);
        break;
    }
    case form_vex_2:
    case form_vex_store: {
        const int reg = choose_vector(state);
        // Two operands, so vvvv is passed as 0. Stores differ from loads only in their opcode.
        put_vex(code, row.prefix, row.map, row.wide_bit, long_vector, reg, 0,
                choose_vector_or_memory(state, row.memory, vector_bytes), row.opcode);
        put_immediate(code, state, row.immediate, row.immediate_mask);
        break;
    }
    case form_vex_shift: {
        const int vvvv = choose_vector(state);
        // The destination is in vvvv, the source in r/m and the shift's digit in reg, so unlike
        // the legacy form the source is kept.
        put_vex(code, row.prefix, row.map, row.wide_bit, long_vector, row.digit, vvvv,
                in_register(choose_vector(state)), row.opcode);
        put_immediate(code, state, row.immediate, row.immediate_mask);
        break;
    }
    // Always 128-bit, since these instructions move or extract an element of an xmm register; the
    // length bit is passed as false.
    case form_vex_to_gpr: {
        const int reg = choose_vector(state);
        put_vex(code, row.prefix, row.map, row.wide_bit, false, reg, 0, choose_gpr_or_memory(state, row.memory),
                row.opcode);
        put_immediate(code, state, row.immediate, row.immediate_mask);
        break;
    }
    case form_vex_from_gpr: {
        // digit 1: a move, with no register in vvvv.
        const int reg = choose_vector(state), vvvv = row.digit == 1 ? 0 : choose_vector(state);
        put_vex(code, row.prefix, row.map, row.wide_bit, false, reg, vvvv, choose_gpr_or_memory(state, row.memory),
                row.opcode);
        put_immediate(code, state, row.immediate, row.immediate_mask);
        break;
    }
    // long_vector matters here: vpmovmskb on a ymm register gives 32 bits of mask, and on an xmm
    // register 16.
    case form_vex_gpr_rm: {
        const int reg = choose_gpr(state);
        put_vex(code, row.prefix, row.map, row.wide_bit, long_vector, reg, 0,
                choose_vector_or_memory(state, row.memory, vector_bytes), row.opcode);
        put_immediate(code, state, row.immediate, row.immediate_mask);
        break;
    }
    // The complete instruction, c5 f8 77. It has no ModRM byte, which put_vex would have added.
    case form_vzeroupper:
        put(code, 0xc5);
        put(code, 0xf8);
        put(code, 0x77);
        break;
    }
}

// Asks meets_needs about a given feature set, not about the processor at hand, so a caller can
// have code made for fewer features than are present.
bool meets(const feature_bits& features, const feature_bits& needs)
{
    return meets_needs({family_x86, features}, needs);
}

bool has_avx(const feature_bits& features)
{
    return meets(features, avx);
}

// Offsets into the frame and the state, as the code addresses them.
constexpr int frame_in = offsetof(sequence_frame, in);
// The frame's fields are reached from rdi on entry and from rbx later. rbx points at the scratch,
// so put_end subtracts frame_scratch from this offset.
constexpr int frame_out = offsetof(sequence_frame, out);
// Where the entry stores its stack pointer; a resumption at the landing needs exactly that value
// in rsp.
constexpr int frame_resume_sp = offsetof(sequence_frame, resume_sp);
constexpr int frame_scratch = offsetof(sequence_frame, scratch);
constexpr int rax = 0, rsp = 4, rdi = 7;

// The displacement of a state word from the state's start: words are 8 bytes each in 32-bit builds
// too, so the layout is the same formula in both.
int word_offset(int word)
{
    return static_cast<int>(offsetof(sequence_state, words)) + 8 * word;
}

// mov r, [base + disp] and mov [base + disp], r in the pointer's width.
void put_load(code_writer& code, int reg, const operand& memory)
{
    put_legacy(code, 0, wide_mode, 0, 0x8b, reg, memory);
}

void put_store(code_writer& code, int reg, const operand& memory)
{
    put_legacy(code, 0, wide_mode, 0, 0x89, reg, memory);
}

// The vector state a sequence loads and stores: none on a processor
// without SSE2 (its MXCSR neither), the xmm registers, or the ymm ones.
enum vector_state { state_none, state_xmm, state_ymm };

// The entry, with the frame in rdi (edi): saves rbx and rbp and the
// caller's MXCSR, stores the stack pointer the landing returns with, and
// loads the snapshot; the body's base is the frame's scratch.
void put_entry(code_writer& code, vector_state vectors)
{
    // rbx and rbp are saved because the body uses rbx as its base and may write rbp, while
    // enter_code_sequence does not list either as changed. put_landing pops them in the opposite
    // order.
    put(code, 0x53);  // push rbx
    put(code, 0x55);  // push rbp
    if (wide_mode)
        put(code, 0x48);
    // Makes room for the caller's MXCSR at the top of the stack. In 64-bit code the return
    // address, two pushes and these 8 bytes come to 32, so a stack aligned to 16 at the call is
    // aligned here again.
    put(code, 0x83);  // sub rsp, 8
    put(code, 0xec);
    put(code, 0x08);
    // Written byte by byte because rsp as a base needs the SIB byte 24, which put_modrm does not
    // write.
    if (vectors != state_none) {
        put(code, 0x0f);  // stmxcsr [rsp]
        put(code, 0xae);
        put(code, 0x1c);
        put(code, 0x24);
    }
    // Stored after the pushes and the subtraction, so that it points at the saved MXCSR with rbp
    // and rbx above it, as the landing expects to find them.
    put_store(code, rsp, at(rdi, frame_resume_sp));
    put_legacy(code, 0, wide_mode, 0, 0x8d, base_register, at(rdi, frame_scratch));  // lea rbx, [rdi + scratch]
    // rax now points at the snapshot and keeps doing so until the last load. rdi is free from here
    // on, and the loads below overwrite it.
    put_load(code, rax, at(rdi, frame_in));
    if (vectors != state_none)
        put_legacy(code, 0, false, 1, 0xae, 2, at(rax, word_offset(mxcsr_word)));  // ldmxcsr
    // Vector registers come before the general ones, while rax still holds the snapshot's address.
    // Without SSE2 the loop runs zero times.
    for (int v = 0; v < (vectors == state_none ? 0 : vector_count); ++v) {
        // Four words a register whatever its width, so xmm code skips the upper two words of each.
        const operand source = at(rax, word_offset(vector_word + 4 * v));
        if (vectors == state_ymm)
            put_vex(code, 0xf3, 1, false, true, v, 0, source, 0x6f);  // vmovdqu ymm, [rax + ...]
        else
            put_legacy(code, 0xf3, false, 1, 0x6f, v, source);  // movdqu xmm, [rax + ...]
    }
    // The flags have no load of their own, so they go through the stack; the push and the popf
    // cancel out and leave rsp at the stored value. What follows is mov alone, which changes no
    // flags.
    put_legacy(code, 0, false, 0, 0xff, 6, at(rax, word_offset(flags_word)));  // push [rax + ...]
    put(code, 0x9d);                                                           // popf
    // Counts down so that rax, entry 0, is loaded last: until then it is the address the others
    // are loaded from.
    for (int g = gpr_count - 1; g >= 0; --g)
        put_load(code, gpr_numbers[g], at(rax, word_offset(g)));
}

// The end: stores every register and the flags into frame->out, through
// rax once its own value and the flags are on the stack.
void put_end(code_writer& code, vector_state vectors)
{
    // Comes first, before anything can disturb the body's flags; the push of rax after it leaves
    // them alone too.
    put(code, 0x9c);  // pushf
    put(code, 0x50);  // push rax
    // rbx is the one register whose value is still known after the body, so the output's address
    // is read relative to it.
    put_load(code, rax, at(base_register, frame_out - frame_scratch));
    // The stack gives the values back in reverse, rax and then the flags, leaving rsp as it was at
    // the end of the entry, which the landing needs.
    put_legacy(code, 0, false, 0, 0x8f, 0, at(rax, word_offset(0)));           // pop [rax + rax's word]
    put_legacy(code, 0, false, 0, 0x8f, 0, at(rax, word_offset(flags_word)));  // pop [rax + flags]
    // Starts at 1 because rax's word was filled by the pop, and rax now holds the output's
    // address, not the body's value.
    for (int g = 1; g < gpr_count; ++g)
        put_store(code, gpr_numbers[g], at(rax, word_offset(g)));
    if (!wide_mode) {
        // The words' upper halves, which 32-bit registers do not reach.
        for (int g = 0; g <= flags_word; ++g) {
            put_legacy(code, 0, false, 0, 0xc7, 0, at(rax, word_offset(g) + 4));  // mov dword [...], 0
            put_bytes(code, 0, 4);
        }
    }
    // Without SSE2 the MXCSR and vector words of the output are not written. Their masks in
    // `compared` are 0 in that case, so their contents do not matter.
    if (vectors == state_none)
        return;
    // stmxcsr writes 4 bytes and the word has 8; clearing the rest keeps old contents of the
    // output out of it.
    put_legacy(code, 0, false, 0, 0xc7, 0, at(rax, word_offset(mxcsr_word) + 4));  // MXCSR's word's upper half
    put_bytes(code, 0, 4);
    put_legacy(code, 0, false, 1, 0xae, 3, at(rax, word_offset(mxcsr_word)));  // stmxcsr
    // Mirrors the entry's loop: the same offsets, with opcode 0x7f storing where 0x6f loaded. In
    // xmm code the upper two words of a register are left unwritten and unmasked by nothing but
    // their zero mask in `compared`.
    for (int v = 0; v < vector_count; ++v) {
        const operand target = at(rax, word_offset(vector_word + 4 * v));
        if (vectors == state_ymm)
            put_vex(code, 0xf3, 1, false, true, v, 0, target, 0x7f);  // vmovdqu [rax + ...], ymm
        else
            put_legacy(code, 0xf3, false, 1, 0x7f, v, target);  // movdqu [rax + ...], xmm
    }
}

// The landing, where the end falls through and a trap resumes with the
// stack pointer the entry stored: puts back the caller's MXCSR, rbp and
// rbx, and returns.
void put_landing(code_writer& code, vector_state vectors)
{
    // Read before rsp moves past the slot. It puts back the caller's rounding and exception masks
    // in place of the snapshot's.
    if (vectors != state_none) {
        put(code, 0x0f);  // ldmxcsr [rsp]
        put(code, 0xae);
        put(code, 0x14);
        put(code, 0x24);
    }
    if (wide_mode)
        put(code, 0x48);
    // This changes the flags, which is harmless: the end has stored the body's already, or a trap
    // ended the body.
    put(code, 0x83);  // add rsp, 8
    put(code, 0xc4);
    put(code, 0x08);
    // Clears the upper halves the body left, so that the caller's legacy SSE code does not pay for
    // them. The vector registers have been stored by now where the end ran.
    if (vectors == state_ymm) {
        put(code, 0xc5);  // vzeroupper
        put(code, 0xf8);
        put(code, 0x77);
    }
    // The reverse of the entry's pushes. ret then uses the return address of the call in
    // enter_code_sequence.
    put(code, 0x5d);  // pop rbp
    put(code, 0x5b);  // pop rbx
    put(code, 0xc3);  // ret
}

// The rows that `options` allow, by domain.
struct usable_rows {
    // Row numbers, not copies. Each list has room for the whole table, so none can overflow
    // however the rows divide.
    unsigned short integer[row_count], sse[row_count], vex[row_count];
    int integer_count, sse_count, vex_count;
};

void find_usable_rows(const sequence_options& options, usable_rows& usable)
{
    // The caller passes an uninitialised object; the counts are set here, and entries past a count
    // are not meant to be read.
    usable.integer_count = usable.sse_count = usable.vex_count = 0;
    // One bit for each class of needs, so a row below costs a shift and not a comparison of
    // features: a row of class 3 is usable when bit 3 is set.
    std::uint64_t met = 0;
    for (int c = 0; c < row_needs.count; ++c)
        met |= static_cast<std::uint64_t>(meets(options.features, row_needs.distinct[c])) << c;
    // Stops short of vzeroupper, which is no random choice: it belongs between a VEX block and a
    // legacy one.
    for (int i = 0; i < vzeroupper_row; ++i) {
        const x86_row& row = rows[i];
        if (!(met >> row_needs.of_row[i] & 1))
            continue;
        const auto number = static_cast<unsigned short>(i);
        if (row.domain == domain_integer)
            usable.integer[usable.integer_count++] = number;
        else if (row.domain == domain_sse)
            usable.sse[usable.sse_count++] = number;
        else
            usable.vex[usable.vex_count++] = number;
    }
}

// A row for the next instruction in `domain`: its vector rows or the
// integer ones, one in three integer where both are usable. In strict
// code, none that reads a flag left undefined.
int choose_row(const usable_rows& usable, x86_domain domain, unsigned undefined, bool strict, std::uint64_t& state)
{
    // A domain other than VEX means the SSE list. Integer rows are drawn alongside either, and
    // alone where the vector list is empty.
    const unsigned short* vector = domain == domain_vex ? usable.vex : usable.sse;
    const int vector_count_here = domain == domain_vex ? usable.vex_count : usable.sse_count;
    // Draws again until a row is acceptable, so at least one usable row must read no undefined
    // flag. After shl by an immediate AF and OF are undefined: adox, which reads OF, is refused,
    // and adcx, which reads CF, is taken.
    for (;;) {
        const bool integer = vector_count_here == 0 || (usable.integer_count > 0 && pick(state, 3) == 0);
        const int row =
            integer ? usable.integer[pick(state, usable.integer_count)] : vector[pick(state, vector_count_here)];
        if (!strict || (rows[row].reads & undefined) == 0)
            return row;
    }
}

}  // namespace

// Hands out the constant table itself, so the pointer stays valid for the whole run and is the
// same on each call.
x86_rows find_x86_rows()
{
    return {rows, row_count};
}

// The rows in the shared form of a template, index for index, so that a number in
// code_sequence::templates finds its name and needs here. The array is static and outlives the
// call.
template_table find_sequence_templates()
{
    static sequence_template templates[row_count];
    static std::atomic<int> made{0};
    // The filling goes through make_once with `made` as its mark, so that later calls return the
    // array without writing it again.
    make_once(made, [] {
        for (int i = 0; i < row_count; ++i)
            templates[i] = {rows[i].info.mnemonic, rows[i].info.needs, rows[i].info.undefined_flags};
    });
    return {templates, row_count};
}

int count_state_words()
{
    return state_words;
}

// The readable name of a state word, cut to `size` by snprintf. In a 64-bit build word 25 is (25 -
// 16) / 4 = 2 with remainder 1, hence "ymm2[1]". A number outside the layout gives "word" and the
// number.
void name_state_word(int word, char* name, std::size_t size)
{
    // In gpr_numbers' order, not the order of encoding numbers: rbx and rsp are missing, and rbp
    // follows rdx. The two lists must change together.
    static const char* const names64[14] = {"rax", "rcx", "rdx", "rbp", "rsi", "rdi", "r8",
                                            "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};
    static const char* const names32[6] = {"eax", "ecx", "edx", "ebp", "esi", "edi"};
    if (word >= 0 && word < gpr_count)
        std::snprintf(name, size, "%s", wide_mode ? names64[word] : names32[word]);
    else if (word == flags_word)
        std::snprintf(name, size, "%s", wide_mode ? "rflags" : "eflags");
    else if (word == mxcsr_word)
        std::snprintf(name, size, "mxcsr");
    else if (word >= vector_word && word < state_words)
        std::snprintf(name, size, "ymm%d[%d]", (word - vector_word) / 4, (word - vector_word) % 4);
    else
        std::snprintf(name, size, "word%d", word);
}

void make_sequence_snapshot(std::uint64_t seed, std::uint64_t index, sequence_state& state)
{
    // make_code_sequence starts from mix_seed of the same pair; the constant gives the snapshot
    // another starting state, so its values are not the draws that chose the code.
    std::uint64_t bits = mix_seed(seed, index) ^ 0x5eed5eed5eed5eedULL;
    // Words past the layout stay 0, as nothing below fills them.
    std::memset(&state, 0, sizeof state);
    // Values that meet the instructions' edges as often as random ones:
    // zero, all ones, a single bit, a small number, or anything.
    for (int g = 0; g < gpr_count; ++g) {
        const std::uint64_t any = next_bits(bits);
        const unsigned kind = pick(bits, 8);
        // Kinds 0 to 3 of eight are the edges and 4 to 7 the plain random value. For kind 2, `any`
        // ending in 5 gives 1 << 5 = 32.
        std::uint64_t value = kind == 0   ? 0
                              : kind == 1 ? ~0ULL
                              : kind == 2 ? 1ULL << (any & 63)
                              : kind == 3 ? any & 0xff
                                          : any;
        // Keeps the word to what a 32-bit register can hold. A single bit above 31 becomes 0 here.
        if (!wide_mode)
            value &= 0xffffffffULL;
        state.words[g] = value;
    }
    // Random arithmetic flags over the fixed bits. The flags outside flags_arithmetic keep the
    // values of flags_initial, as popf loads the whole word.
    state.words[flags_word] = flags_initial | (next_bits(bits) & flags_arithmetic);
    // The exception masks are set, so a floating-point exception raises a status bit and does not
    // trap. Status bits, DAZ, rounding mode and FTZ vary. No bit above 15 is set, since ldmxcsr
    // faults on those.
    state.words[mxcsr_word] = mxcsr_masks | (next_bits(bits) & 0x3f) | (pick(bits, 2) ? 0x40u : 0u) |
                              pick(bits, 4) << 13 | (pick(bits, 2) ? 0x8000u : 0u);
    // The vector registers: floats and doubles of every size beside raw bits.
    for (int w = vector_word; w < state_words; ++w) {
        const std::uint64_t any = next_bits(bits);
        const unsigned kind = pick(bits, 4);
        // In kind 1 the exponent runs from 0x3f0 to 0x3ff: the top four bits of `any` at 0 give a
        // magnitude from 2^-15, and at 15 one from 1 up to 2. Doubles this close in size lose
        // digits to each other when added, so rounding shows. Half the words are left raw.
        state.words[w] = kind == 0 ? any & 0x803fffff807fffffULL  // two floats' denormals or small ones
                         : kind == 1
                             ? (any & 0x800fffffffffffffULL) | (0x3f0ULL + (any >> 60)) << 52  // a double near one
                             : any;
    }
    // Filled eight bytes at a time, so the scratch's size must be a multiple of 8 for the last
    // copy to stay inside it.
    for (int i = 0; i < sequence_scratch_bytes; i += 8) {
        const std::uint64_t any = next_bits(bits);
        std::memcpy(state.scratch + i, &any, 8);
    }
}

void make_code_sequence(std::uint64_t seed, std::uint64_t index, const sequence_options& options,
                        code_sequence& sequence)
{
    // Unused places in starts, templates and bytes are 0, so two sequences made from the same
    // arguments are equal as a whole.
    std::memset(&sequence, 0, sizeof sequence);
    // The one source of the choices below. The same seed, index and options give the same code in
    // a given build, while a 32-bit and a 64-bit build differ, as they choose among different
    // registers and rows.
    std::uint64_t state = mix_seed(seed, index);
    usable_rows usable;
    find_usable_rows(options, usable);
    const bool avx_state = has_avx(options.features);
    // Chosen from the features allowed, so the entry and the end use no instruction the options
    // exclude. The same value must go to put_entry, put_end and put_landing: the landing reads the
    // MXCSR slot that the entry filled.
    const vector_state vectors = avx_state ? state_ymm : meets(options.features, sse2) ? state_xmm : state_none;
    code_writer code = {sequence.bytes, 0};
    sequence.entry = 0;
    put_entry(code, vectors);

    // The body in blocks of one vector domain each, vzeroupper between a
    // VEX block and a legacy-SSE one: mixed freely, each change of domain
    // costs the processor far more than the instructions themselves.
    int count = options.instructions < 0 ? 0 : options.instructions;
    // The arrays starts and templates and the byte buffer are sized for a limited sequence. A
    // negative request was turned into 0 above and gives an entry followed directly by the end.
    if (count > most_sequence_instructions)
        count = most_sequence_instructions;
    // Starts in VEX where it can, because the entry has just loaded the ymm registers' upper
    // halves; otherwise in legacy SSE.
    x86_domain domain = avx_state && usable.vex_count > 0 ? domain_vex : domain_sse;
    // Arithmetic flags left undefined so far. The entry's popf has given each a definite value, so
    // none is at the start.
    unsigned undefined = 0;
    int made = 0;
    // Ends early with an empty body if the options allow no row at all.
    while (made < count && (usable.integer_count > 0 || usable.sse_count > 0 || usable.vex_count > 0)) {
        int row = -1;
        // One draw in 24 asks for a change of domain, so a block runs for about 24 instructions on
        // average. Without AVX there is one vector domain and no draw is made.
        if (avx_state && pick(state, 24) == 0) {
            // A new block: from VEX to legacy SSE through vzeroupper.
            if (domain == domain_vex && usable.sse_count > 0) {
                domain = domain_sse;
                // Taken as this turn's instruction, so vzeroupper counts towards `count` and has
                // its own start and template number.
                row = vzeroupper_row;
            } else if (domain == domain_sse && usable.vex_count > 0) {
                // No instruction is needed in this direction: legacy SSE leaves the upper halves
                // as the vzeroupper before it left them. The row is then chosen from the new
                // domain below.
                domain = domain_vex;
            }
        }
        if (row < 0)
            row = choose_row(usable, domain, undefined, options.strict, state);
        // The byte offset of the instruction, taken before it is written. It is kept in 16 bits,
        // so the code must stay below 65536 bytes.
        sequence.starts[made] = static_cast<std::uint16_t>(code.length);
        sequence.templates[made] = static_cast<std::uint16_t>(row);
        put_instruction(code, rows[row], state);
        // Written flags become known and the row's undefined ones unknown; the others keep their
        // status. After `shl` AF and OF are undefined, and a following inc, which writes all but
        // CF, clears both again. A shift by cl writes nothing for certain, so it can only add to
        // the set.
        undefined = (undefined & ~rows[row].writes) | static_cast<unsigned>(rows[row].info.undefined_flags);
        ++made;
    }
    sequence.instruction_count = made;
    // Follows the last instruction directly, so a body that runs to its end falls into it, and
    // from it into the landing.
    put_end(code, vectors);
    // The offset at which a trapped sequence is resumed. It lies past put_end, so after a trap the
    // output state is not written by this code.
    sequence.landing = code.length;
    put_landing(code, vectors);
    sequence.length = code.length;

    // Masks of the bits to compare. A 32-bit build compares the low halves, the part its registers
    // have.
    for (int g = 0; g < gpr_count; ++g)
        sequence.compared[g] = wide_mode ? ~0ULL : 0xffffffffULL;
    // Strict code leaves out the flags still undefined after the last instruction: if that was a
    // shl by an immediate, AF and OF. Otherwise all the arithmetic flags count. IF and the other
    // system flags are outside the mask in both cases.
    sequence.compared[flags_word] = options.strict ? flags_arithmetic & ~undefined : flags_arithmetic;
    // All sixteen defined bits where the end stored MXCSR, and none where it did not.
    sequence.compared[mxcsr_word] = vectors == state_none ? 0 : mxcsr_defined;
    // ymm code compares four words a register and xmm code the lower two, which are the ones
    // put_end stored.
    for (int v = 0; v < vector_count; ++v)
        for (int w = 0; w < 4; ++w)
            sequence.compared[vector_word + 4 * v + w] =
                vectors == state_ymm || (vectors == state_xmm && w < 2) ? ~0ULL : 0;
}

namespace {

// Whether this processor has MXCSR to put back, and an upper vector state
// that vzeroupper clears: read once, before any worker starts.
const bool processor_has_avx = meets_needs(read_vector_facts(), avx);
// Guards stmxcsr and ldmxcsr below. It is asked of the processor, not of a sequence's options, as
// it concerns the caller's state.
const bool processor_has_sse2 = meets_needs(read_vector_facts(), sse2);

}  // namespace

// A 32-bit build's code is made for x87 by default: this function alone
// knows the xmm registers, to tell the compiler the code changes them.
#if !defined(__x86_64__)
__attribute__((target("sse2")))
#endif
void enter_code_sequence(const void* entry, sequence_frame* frame)
{
    // A copy apart from the one in the generated code: a sequence made without vector state
    // neither saves nor restores MXCSR itself.
    std::uint32_t caller_mxcsr = 0;
    if (processor_has_sse2)
        asm volatile("stmxcsr %0" : "=m"(caller_mxcsr));
        // The code is called on a stack of its own alignment below the red
        // zone, its frame in rdi (edi); it saves rbx and rbp itself, and may
        // change every other register.
#if defined(__x86_64__)
    asm volatile(
        "mov %%rsp, %%rax\n\t"
        "sub $128, %%rsp\n\t"
        "and $-16, %%rsp\n\t"
        "sub $8, %%rsp\n\t"
        "push %%rax\n\t"
        "call *%%rsi\n\t"
        "pop %%rsp"
        : "+D"(frame), "+S"(entry)
        :
        : "rax", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "xmm0", "xmm1", "xmm2", "xmm3",
          "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "cc",
          "memory");
#else
    // The 32-bit form has no red zone to step over. From esp 0x1004 the stack is aligned to
    // 0x1000, lowered to 0xff4, and takes the old esp at 0xff0, so it is aligned to 16 at the
    // call. The old value is kept on the stack because the code may change each register the asm
    // could hold it in, and pop esp restores it in one step.
    asm volatile(
        "mov %%esp, %%eax\n\t"
        "and $-16, %%esp\n\t"
        "sub $12, %%esp\n\t"
        "push %%eax\n\t"
        "call *%%esi\n\t"
        "pop %%esp"
        : "+D"(frame), "+S"(entry)
        :
        : "eax", "ecx", "edx", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "cc", "memory");
#endif
    // Goes by the processor, not by how the sequence was made, so the upper halves are clear after
    // any sequence before the compiler's own vector code goes on.
    if (processor_has_avx)
        asm volatile("vzeroupper" ::: "memory");
    // Last, so that the caller's rounding mode and exception masks are back before any
    // floating-point code of the caller runs.
    if (processor_has_sse2)
        asm volatile("ldmxcsr %0" ::"m"(caller_mxcsr));
}
