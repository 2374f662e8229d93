// 64-bit ARM's random instruction sequences: a table of fixed-width
// templates, each an opcode and the form of its operands, and the whole
// function made from (seed, index, options): the entry that saves what the
// procedure call standard keeps and loads the snapshot, the body, the end
// that stores the state, and the landing that returns, where a trap inside
// the body resumes too.
#include "units/arm64/code_sequences_arm64.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/made_once.h"
#include "common/seed_mix.h"
#include "units/code_sequences.h"

namespace {

// The kernel's bits (AT_HWCAP), as arch/arm64's uapi numbers them.
constexpr unsigned long hwcap_fp = 1ul << 0, hwcap_asimd = 1ul << 1, hwcap_aes = 1ul << 3, hwcap_pmull = 1ul << 4,
                        hwcap_sha1 = 1ul << 5, hwcap_sha2 = 1ul << 6, hwcap_crc32 = 1ul << 7, hwcap_jscvt = 1ul << 13,
                        hwcap_sha3 = 1ul << 17, hwcap_dotprod = 1ul << 20, hwcap_sha512 = 1ul << 21;
constexpr unsigned long hwcap_neon = hwcap_fp | hwcap_asimd;

// How the encoder fills an opcode's operands. The general registers are
// drawn from the body's, never 31 (the zero register or the stack pointer,
// which would make another instruction or an alias of it); the vector
// registers from all 32. Where an instruction has an alias that the
// disassembler prefers for some operands, the form keeps clear of them.
enum operand_form : unsigned char {
    form_plain,                  // registers only
    form_distinct,               // registers, n and m differ (orr, csinc: else mov, cinc)
    form_shifted_arith,          // lsl, lsr or asr by 0 to the width less one
    form_shifted_logic,          // those and ror
    form_extended,               // uxtb to sxtx, then lsl by 0 to 4
    form_arith_immediate,        // a 12-bit immediate, maybe shifted by 12
    form_logic_immediate,        // a bitmask: a run of ones rotated and repeated
    form_move_wide,              // movk's 16 bits and their place
    form_shift_left,             // lsl #s as ubfm
    form_shift_right,            // lsr or asr #s as ubfm or sbfm
    form_field_extract,          // ubfx, sbfx: lsb and width, clear of lsr, asr, sxt* and uxt*
    form_field_extract_insert,   // bfxil: lsb and width
    form_field_insert,           // ubfiz, sbfiz, bfi: lsb and width, clear of lsl
    form_extract,                // extr: n and m differ, a bit position
    form_rotate,                 // ror #s: extr with m the same as n
    form_condition,              // a condition but al and nv in bits 15-12, n and m differ
    form_compare_condition,      // ccmp: a condition and the flags set where it fails
    form_compare_condition_imm,  // ccmp with a 5-bit immediate for m
    form_memory,                 // [base, #k * size], inside the scratch
    form_memory_unscaled,        // [base, #-0 to 255]: ldur and stur
    form_memory_pair,            // [base, #k * size] for two registers that differ
    form_vector_shift_left,      // shl and sli by 0 to the element's bits less one
    form_vector_shift_right,     // ushr, sshr, usra, sri by 1 to the element's bits
    form_vector_index,           // ext's byte index
    form_index_cursor,           // umov, ins, dup: an element's index in imm5
    form_element_index,          // fmla v.4s, v.4s, v.s[i]: the index in H and L, by the element's bits
    form_condition_alone,        // cset, csetm: a condition but al and nv, n and m the zero register
    form_condition_same,         // cinc, cinv, cneg: a condition but al and nv, m the same as n
    form_memory_base,            // [base] alone: ldar, stlr, ld1, st1
    form_rotate_immediate,       // xar's 6-bit rotation
};

// A template's operands: for each of the fields d (bits 4-0), n (9-5), m
// (20-16) and a (14-10), 'g' for a general register of the body's, 'v' for
// a vector register, '-' for none (the opcode holds the field). Loads and
// stores have their base, x28, in n.
struct template_row {
    const char* mnemonic;
    unsigned long needs;  // AT_HWCAP bits
    std::uint32_t opcode;
    char fields[5];
    operand_form form;
    unsigned char size;  // a load's or store's bytes; a vector shift's or index's element bits
};

constexpr int base_register = 28;

// The body's general registers, in the order of their state words.
constexpr unsigned char body_registers[arm64_body_registers] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                                                14, 15, 16, 17, 19, 20, 21, 22, 23, 24, 25, 26, 27};

#define X(m, op, f, form)    \
    {                        \
        m, 0, op, f, form, 0 \
    }
#define W(m, op, f, form)                  \
    {                                      \
        m, 0, (op)&0x7fffffffu, f, form, 0 \
    }
#define M(m, op, f, form, size) \
    {                           \
        m, 0, op, f, form, size \
    }
#define N(m, op, f)                         \
    {                                       \
        m, hwcap_neon, op, f, form_plain, 0 \
    }
#define ND(m, op, f)                           \
    {                                          \
        m, hwcap_neon, op, f, form_distinct, 0 \
    }
#define NM(m, op, f, form, size)         \
    {                                    \
        m, hwcap_neon, op, f, form, size \
    }
#define C(m, needs, op, f)             \
    {                                  \
        m, needs, op, f, form_plain, 0 \
    }

const template_row rows[] = {
    // Additions and subtractions, with a shifted register, an extended
    // register and an immediate; with and without the flags.
    X("add", 0x8b000000, "ggg-", form_shifted_arith),
    W("add", 0x8b000000, "ggg-", form_shifted_arith),
    X("adds", 0xab000000, "ggg-", form_shifted_arith),
    W("adds", 0xab000000, "ggg-", form_shifted_arith),
    X("sub", 0xcb000000, "ggg-", form_shifted_arith),
    W("sub", 0xcb000000, "ggg-", form_shifted_arith),
    X("subs", 0xeb000000, "ggg-", form_shifted_arith),
    W("subs", 0xeb000000, "ggg-", form_shifted_arith),
    X("add", 0x8b200000, "ggg-", form_extended),
    W("add", 0x8b200000, "ggg-", form_extended),
    X("adds", 0xab200000, "ggg-", form_extended),
    X("sub", 0xcb200000, "ggg-", form_extended),
    X("subs", 0xeb200000, "ggg-", form_extended),
    W("subs", 0xeb200000, "ggg-", form_extended),
    X("add", 0x91000000, "gg--", form_arith_immediate),
    W("add", 0x91000000, "gg--", form_arith_immediate),
    X("adds", 0xb1000000, "gg--", form_arith_immediate),
    X("sub", 0xd1000000, "gg--", form_arith_immediate),
    X("subs", 0xf1000000, "gg--", form_arith_immediate),
    W("subs", 0xf1000000, "gg--", form_arith_immediate),
    X("adc", 0x9a000000, "ggg-", form_plain),
    X("adcs", 0xba000000, "ggg-", form_plain),
    W("adcs", 0xba000000, "ggg-", form_plain),
    X("sbc", 0xda000000, "ggg-", form_plain),
    X("sbcs", 0xfa000000, "ggg-", form_plain),
    W("sbcs", 0xfa000000, "ggg-", form_plain),
    // Logical operations, with a shifted register and a bitmask.
    X("and", 0x8a000000, "ggg-", form_shifted_logic),
    W("and", 0x8a000000, "ggg-", form_shifted_logic),
    X("bic", 0x8a200000, "ggg-", form_shifted_logic),
    X("orr", 0xaa000000, "ggg-", form_shifted_logic),
    W("orr", 0xaa000000, "ggg-", form_shifted_logic),
    X("orn", 0xaa200000, "ggg-", form_shifted_logic),
    X("eor", 0xca000000, "ggg-", form_shifted_logic),
    W("eor", 0xca000000, "ggg-", form_shifted_logic),
    X("eon", 0xca200000, "ggg-", form_shifted_logic),
    X("ands", 0xea000000, "ggg-", form_shifted_logic),
    W("ands", 0xea000000, "ggg-", form_shifted_logic),
    X("bics", 0xea200000, "ggg-", form_shifted_logic),
    X("and", 0x92000000, "gg--", form_logic_immediate),
    W("and", 0x92000000, "gg--", form_logic_immediate),
    X("orr", 0xb2000000, "gg--", form_logic_immediate),
    X("eor", 0xd2000000, "gg--", form_logic_immediate),
    W("eor", 0xd2000000, "gg--", form_logic_immediate),
    X("ands", 0xf2000000, "gg--", form_logic_immediate),
    X("movk", 0xf2800000, "g---", form_move_wide),
    W("movk", 0xf2800000, "g---", form_move_wide),
    // Bit fields, as the disassembler names ubfm, sbfm and bfm.
    X("lsl", 0xd3400000, "gg--", form_shift_left),
    W("lsl", 0x53000000, "gg--", form_shift_left),
    X("lsr", 0xd3400000, "gg--", form_shift_right),
    W("lsr", 0x53000000, "gg--", form_shift_right),
    X("asr", 0x93400000, "gg--", form_shift_right),
    W("asr", 0x13000000, "gg--", form_shift_right),
    X("ubfx", 0xd3400000, "gg--", form_field_extract),
    W("ubfx", 0x53000000, "gg--", form_field_extract),
    X("sbfx", 0x93400000, "gg--", form_field_extract),
    W("sbfx", 0x13000000, "gg--", form_field_extract),
    X("ubfiz", 0xd3400000, "gg--", form_field_insert),
    X("sbfiz", 0x93400000, "gg--", form_field_insert),
    X("bfi", 0xb3400000, "gg--", form_field_insert),
    W("bfi", 0x33000000, "gg--", form_field_insert),
    X("bfxil", 0xb3400000, "gg--", form_field_extract_insert),
    W("bfxil", 0x33000000, "gg--", form_field_extract_insert),
    X("sxtb", 0x93401c00, "gg--", form_plain),
    X("sxth", 0x93403c00, "gg--", form_plain),
    X("sxtw", 0x93407c00, "gg--", form_plain),
    X("uxtb", 0x53001c00, "gg--", form_plain),
    X("uxth", 0x53003c00, "gg--", form_plain),
    X("extr", 0x93c00000, "ggg-", form_extract),
    W("extr", 0x13800000, "ggg-", form_extract),
    X("ror", 0x93c00000, "gg--", form_rotate),
    // The aliases with the zero register for an operand, each its own
    // instruction to the disassembler: cmp, cmn, tst write only the flags.
    X("cmp", 0xeb00001f, "-gg-", form_shifted_arith),
    W("cmp", 0xeb00001f, "-gg-", form_shifted_arith),
    X("cmn", 0xab00001f, "-gg-", form_shifted_arith),
    X("cmp", 0xf100001f, "-g--", form_arith_immediate),
    W("cmn", 0xb100001f, "-g--", form_arith_immediate),
    X("tst", 0xea00001f, "-gg-", form_shifted_logic),
    X("tst", 0xf200001f, "-g--", form_logic_immediate),
    X("neg", 0xcb0003e0, "g-g-", form_shifted_arith),
    X("negs", 0xeb0003e0, "g-g-", form_shifted_arith),
    X("mvn", 0xaa2003e0, "g-g-", form_shifted_logic),
    X("mov", 0xaa0003e0, "g-g-", form_plain),
    W("mov", 0xaa0003e0, "g-g-", form_plain),
    X("ngc", 0xda0003e0, "g-g-", form_plain),
    X("cset", 0x9a9f07e0, "g---", form_condition_alone),
    W("csetm", 0xda9f03e0, "g---", form_condition_alone),
    X("cinc", 0x9a800400, "gg--", form_condition_same),
    X("cneg", 0xda800400, "gg--", form_condition_same),
    W("cinv", 0xda800000, "gg--", form_condition_same),
    X("mul", 0x9b007c00, "ggg-", form_plain),
    W("mul", 0x9b007c00, "ggg-", form_plain),
    X("mneg", 0x9b00fc00, "ggg-", form_plain),
    X("smull", 0x9b207c00, "ggg-", form_plain),
    X("umull", 0x9ba07c00, "ggg-", form_plain),
    // Shifts by a register, as the disassembler names lslv and the others.
    X("lsl", 0x9ac02000, "ggg-", form_plain),
    X("lsr", 0x9ac02400, "ggg-", form_plain),
    X("asr", 0x9ac02800, "ggg-", form_plain),
    X("ror", 0x9ac02c00, "ggg-", form_plain),
    W("lsl", 0x9ac02000, "ggg-", form_plain),
    W("ror", 0x9ac02c00, "ggg-", form_plain),
    // Conditional selects and compares, which read the flags.
    X("csel", 0x9a800000, "ggg-", form_condition),
    W("csel", 0x9a800000, "ggg-", form_condition),
    X("csinc", 0x9a800400, "ggg-", form_condition),
    X("csinv", 0xda800000, "ggg-", form_condition),
    X("csneg", 0xda800400, "ggg-", form_condition),
    W("csneg", 0xda800400, "ggg-", form_condition),
    X("ccmp", 0xfa400000, "-gg-", form_compare_condition),
    W("ccmp", 0xfa400000, "-gg-", form_compare_condition),
    X("ccmn", 0xba400000, "-gg-", form_compare_condition),
    X("ccmp", 0xfa400800, "-g--", form_compare_condition_imm),
    X("ccmn", 0xba400800, "-g--", form_compare_condition_imm),
    // Multiplications and divisions (a division by zero gives zero).
    X("madd", 0x9b000000, "gggg", form_plain),
    W("madd", 0x9b000000, "gggg", form_plain),
    X("msub", 0x9b008000, "gggg", form_plain),
    W("msub", 0x9b008000, "gggg", form_plain),
    X("smaddl", 0x9b200000, "gggg", form_plain),
    X("smsubl", 0x9b208000, "gggg", form_plain),
    X("umaddl", 0x9ba00000, "gggg", form_plain),
    X("umsubl", 0x9ba08000, "gggg", form_plain),
    X("smulh", 0x9b407c00, "ggg-", form_plain),
    X("umulh", 0x9bc07c00, "ggg-", form_plain),
    X("udiv", 0x9ac00800, "ggg-", form_plain),
    W("udiv", 0x9ac00800, "ggg-", form_plain),
    X("sdiv", 0x9ac00c00, "ggg-", form_plain),
    W("sdiv", 0x9ac00c00, "ggg-", form_plain),
    // Bits.
    X("clz", 0xdac01000, "gg--", form_plain),
    W("clz", 0xdac01000, "gg--", form_plain),
    X("cls", 0xdac01400, "gg--", form_plain),
    X("rbit", 0xdac00000, "gg--", form_plain),
    W("rbit", 0xdac00000, "gg--", form_plain),
    X("rev", 0xdac00c00, "gg--", form_plain),
    W("rev", 0x5ac00800, "gg--", form_plain),
    X("rev16", 0xdac00400, "gg--", form_plain),
    X("rev32", 0xdac00800, "gg--", form_plain),
    // The flags and the floating-point status as registers.
    X("mrs", 0xd53b4200, "g---", form_plain),  // mrs xt, nzcv
    X("msr", 0xd51b4200, "g---", form_plain),  // msr nzcv, xt
    X("mrs", 0xd53b4420, "g---", form_plain),  // mrs xt, fpsr
    // Loads and stores, into the scratch alone through x28.
    M("ldr", 0xf9400000, "g---", form_memory, 8),
    M("str", 0xf9000000, "g---", form_memory, 8),
    M("ldr", 0xb9400000, "g---", form_memory, 4),
    M("str", 0xb9000000, "g---", form_memory, 4),
    M("ldrh", 0x79400000, "g---", form_memory, 2),
    M("strh", 0x79000000, "g---", form_memory, 2),
    M("ldrb", 0x39400000, "g---", form_memory, 1),
    M("strb", 0x39000000, "g---", form_memory, 1),
    M("ldrsw", 0xb9800000, "g---", form_memory, 4),
    M("ldrsh", 0x79800000, "g---", form_memory, 2),
    M("ldrsb", 0x39c00000, "g---", form_memory, 1),
    M("ldur", 0xf8400000, "g---", form_memory_unscaled, 8),
    M("stur", 0xf8000000, "g---", form_memory_unscaled, 8),
    M("ldur", 0xb8400000, "g---", form_memory_unscaled, 4),
    M("stur", 0xb8000000, "g---", form_memory_unscaled, 4),
    M("ldp", 0xa9400000, "g--g", form_memory_pair, 8),
    M("stp", 0xa9000000, "g--g", form_memory_pair, 8),
    M("ldp", 0x29400000, "g--g", form_memory_pair, 4),
    M("stp", 0x29000000, "g--g", form_memory_pair, 4),
    M("ldpsw", 0x69400000, "g--g", form_memory_pair, 4),
    M("ldar", 0xc8dffc00, "g---", form_memory_base, 8),
    M("stlr", 0xc89ffc00, "g---", form_memory_base, 8),
    M("ldarb", 0x08dffc00, "g---", form_memory_base, 1),
    M("stlrh", 0x489ffc00, "g---", form_memory_base, 2),
    {"ld1", hwcap_neon, 0x4c407000, "v---", form_memory_base, 16},
    {"ld1", hwcap_neon, 0x4c40a000, "v---", form_memory_base, 32},
    {"st1", hwcap_neon, 0x4c007000, "v---", form_memory_base, 16},
    {"ld1r", hwcap_neon, 0x4d40c800, "v---", form_memory_base, 4},
    {"ld2", hwcap_neon, 0x4c408800, "v---", form_memory_base, 32},
    {"st2", hwcap_neon, 0x4c008800, "v---", form_memory_base, 32},
    {"ldr", hwcap_neon, 0x3dc00000, "v---", form_memory, 16},
    {"str", hwcap_neon, 0x3d800000, "v---", form_memory, 16},
    {"ldr", hwcap_neon, 0xfd400000, "v---", form_memory, 8},
    {"str", hwcap_neon, 0xfd000000, "v---", form_memory, 8},
    {"ldr", hwcap_neon, 0xbd400000, "v---", form_memory, 4},
    {"ldur", hwcap_neon, 0x3cc00000, "v---", form_memory_unscaled, 16},
    {"stur", hwcap_neon, 0x3c800000, "v---", form_memory_unscaled, 16},
    {"ldp", hwcap_neon, 0xad400000, "v--v", form_memory_pair, 16},
    {"stp", hwcap_neon, 0xad000000, "v--v", form_memory_pair, 16},
    {"ldp", hwcap_neon, 0x6d400000, "v--v", form_memory_pair, 8},
    {"stp", hwcap_neon, 0x6d000000, "v--v", form_memory_pair, 8},
    // NEON integer arithmetic, on 16b, 8h, 4s and 2d.
    N("add", 0x4e208400, "vvv-"),
    N("add", 0x4e608400, "vvv-"),
    N("add", 0x4ea08400, "vvv-"),
    N("add", 0x4ee08400, "vvv-"),
    N("sub", 0x6e208400, "vvv-"),
    N("sub", 0x6ea08400, "vvv-"),
    N("sub", 0x6ee08400, "vvv-"),
    N("mul", 0x4e209c00, "vvv-"),
    N("mul", 0x4e609c00, "vvv-"),
    N("mul", 0x4ea09c00, "vvv-"),
    N("mla", 0x4ea09400, "vvv-"),
    N("mla", 0x4e609400, "vvv-"),
    N("mls", 0x6ea09400, "vvv-"),
    N("sqadd", 0x4ea00c00, "vvv-"),
    N("uqsub", 0x6e602c00, "vvv-"),
    N("umax", 0x6ea06400, "vvv-"),
    N("smin", 0x4e606c00, "vvv-"),
    N("addp", 0x4ea0bc00, "vvv-"),
    N("cmeq", 0x6ea08c00, "vvv-"),
    N("cmgt", 0x4ee03400, "vvv-"),
    N("cmhi", 0x6e203400, "vvv-"),
    N("ushl", 0x6ea04400, "vvv-"),
    N("sshl", 0x4ee04400, "vvv-"),
    N("abs", 0x4ea0b800, "vv--"),
    N("neg", 0x6ee0b800, "vv--"),
    N("cnt", 0x4e205800, "vv--"),
    N("clz", 0x6ea04800, "vv--"),
    N("rev64", 0x4e200800, "vv--"),
    N("xtn", 0x0ea12800, "vv--"),
    N("pmul", 0x6e209c00, "vvv-"),
    N("pmull", 0x0e20e000, "vvv-"),
    N("sqrdmulh", 0x6ea0b400, "vvv-"),
    N("umull", 0x2ea0c000, "vvv-"),
    N("smull2", 0x4e60c000, "vvv-"),
    N("uaddl", 0x2e200000, "vvv-"),
    N("umlal", 0x2ea08000, "vvv-"),
    N("uabd", 0x6e207400, "vvv-"),
    N("addv", 0x4eb1b800, "vv--"),
    N("uaddlv", 0x6eb03800, "vv--"),
    N("umaxv", 0x6e30a800, "vv--"),
    N("sqxtn", 0x0ea14800, "vv--"),
    N("uqxtn2", 0x6e614800, "vv--"),
    N("urecpe", 0x4ea1c800, "vv--"),
    N("add", 0x5ee08400, "vvv-"),  // d, the scalar form
    NM("mul", 0x4f808000, "vvv-", form_element_index, 32),
    NM("mla", 0x6f800000, "vvv-", form_element_index, 32),
    NM("sqdmulh", 0x4f80c000, "vvv-", form_element_index, 32),
    // NEON logical operations on 16b.
    N("and", 0x4e201c00, "vvv-"),
    N("bic", 0x4e601c00, "vvv-"),
    ND("orr", 0x4ea01c00, "vvv-"),
    N("orn", 0x4ee01c00, "vvv-"),
    N("eor", 0x6e201c00, "vvv-"),
    N("bsl", 0x6e601c00, "vvv-"),
    N("bit", 0x6ea01c00, "vvv-"),
    N("bif", 0x6ee01c00, "vvv-"),
    N("mvn", 0x6e205800, "vv--"),
    // NEON shifts by an immediate, on 4s, 2d, 8h and 16b.
    NM("shl", 0x4f005400, "vv--", form_vector_shift_left, 32),
    NM("shl", 0x4f005400, "vv--", form_vector_shift_left, 64),
    NM("shl", 0x4f005400, "vv--", form_vector_shift_left, 16),
    NM("sli", 0x6f005400, "vv--", form_vector_shift_left, 8),
    NM("ushr", 0x6f000400, "vv--", form_vector_shift_right, 32),
    NM("ushr", 0x6f000400, "vv--", form_vector_shift_right, 64),
    NM("sshr", 0x4f000400, "vv--", form_vector_shift_right, 32),
    NM("sshr", 0x4f000400, "vv--", form_vector_shift_right, 16),
    NM("usra", 0x6f001400, "vv--", form_vector_shift_right, 64),
    NM("ssra", 0x4f001400, "vv--", form_vector_shift_right, 8),
    NM("sri", 0x6f004400, "vv--", form_vector_shift_right, 32),
    NM("sqshrn", 0x0f009400, "vv--", form_vector_shift_right, 32),
    NM("rshrn", 0x0f008c00, "vv--", form_vector_shift_right, 16),
    NM("ushr", 0x7f000400, "vv--", form_vector_shift_right, 64),  // d, the scalar form
    // NEON floating point on 4s and 2d.
    N("fadd", 0x4e20d400, "vvv-"),
    N("fadd", 0x4e60d400, "vvv-"),
    N("fsub", 0x4ea0d400, "vvv-"),
    N("fsub", 0x4ee0d400, "vvv-"),
    N("fmul", 0x6e20dc00, "vvv-"),
    N("fmul", 0x6e60dc00, "vvv-"),
    N("fdiv", 0x6e20fc00, "vvv-"),
    N("fdiv", 0x6e60fc00, "vvv-"),
    N("fmla", 0x4e20cc00, "vvv-"),
    N("fmla", 0x4e60cc00, "vvv-"),
    N("fmls", 0x4ea0cc00, "vvv-"),
    N("fmls", 0x4ee0cc00, "vvv-"),
    N("fmax", 0x4e20f400, "vvv-"),
    N("fmin", 0x4ee0f400, "vvv-"),
    N("fmaxnm", 0x4e60c400, "vvv-"),
    N("fminnm", 0x4ea0c400, "vvv-"),
    N("fabd", 0x6ea0d400, "vvv-"),
    N("faddp", 0x6e60d400, "vvv-"),
    N("fmulx", 0x4e20dc00, "vvv-"),
    N("frecps", 0x4e20fc00, "vvv-"),
    N("frsqrts", 0x4ee0fc00, "vvv-"),
    N("fcmeq", 0x4e20e400, "vvv-"),
    N("fcmge", 0x6e60e400, "vvv-"),
    N("fcmgt", 0x6ea0e400, "vvv-"),
    N("fsqrt", 0x6ea1f800, "vv--"),
    N("fsqrt", 0x6ee1f800, "vv--"),
    N("fabs", 0x4ea0f800, "vv--"),
    N("fneg", 0x6ee0f800, "vv--"),
    N("frintn", 0x4e218800, "vv--"),
    N("frintm", 0x4e619800, "vv--"),
    N("frintp", 0x4ea18800, "vv--"),
    N("frintz", 0x4ee19800, "vv--"),
    N("frinta", 0x6e218800, "vv--"),
    N("frintx", 0x6e619800, "vv--"),
    N("frinti", 0x6ea19800, "vv--"),
    N("fcvtzs", 0x4ea1b800, "vv--"),
    N("fcvtzs", 0x4ee1b800, "vv--"),
    N("fcvtzu", 0x6ea1b800, "vv--"),
    N("fcvtns", 0x4e21a800, "vv--"),
    N("fcvtms", 0x4e61b800, "vv--"),
    N("fcvtps", 0x4ea1a800, "vv--"),
    N("fcvtas", 0x4e21c800, "vv--"),
    N("fcvtau", 0x6e61c800, "vv--"),
    N("scvtf", 0x4e21d800, "vv--"),
    N("scvtf", 0x4e61d800, "vv--"),
    N("ucvtf", 0x6e21d800, "vv--"),
    N("fcvtn", 0x0e616800, "vv--"),
    N("fcvtn2", 0x4e616800, "vv--"),
    N("fcvtl", 0x0e217800, "vv--"),
    N("fcvtl2", 0x4e217800, "vv--"),
    N("fcvtxn", 0x2e616800, "vv--"),
    N("frecpe", 0x4ea1d800, "vv--"),
    N("frsqrte", 0x6ee1d800, "vv--"),
    N("fmaxnmv", 0x6e30c800, "vv--"),
    N("fminv", 0x6eb0f800, "vv--"),
    NM("fmla", 0x4f801000, "vvv-", form_element_index, 32),
    NM("fmla", 0x4fc01000, "vvv-", form_element_index, 64),
    NM("fmul", 0x4f809000, "vvv-", form_element_index, 32),
    NM("fmls", 0x4fc05000, "vvv-", form_element_index, 64),
    // Scalar floating point, single and double, and the moves between the
    // register files.
    N("fadd", 0x1e602800, "vvv-"),
    N("fadd", 0x1e202800, "vvv-"),
    N("fsub", 0x1e603800, "vvv-"),
    N("fmul", 0x1e600800, "vvv-"),
    N("fmul", 0x1e200800, "vvv-"),
    N("fdiv", 0x1e601800, "vvv-"),
    N("fdiv", 0x1e201800, "vvv-"),
    N("fnmul", 0x1e608800, "vvv-"),
    N("fmaxnm", 0x1e606800, "vvv-"),
    N("fmin", 0x1e205800, "vvv-"),
    N("fmadd", 0x1f400000, "vvvv"),
    N("fmadd", 0x1f000000, "vvvv"),
    N("fmsub", 0x1f408000, "vvvv"),
    N("fnmadd", 0x1f600000, "vvvv"),
    N("fnmsub", 0x1f208000, "vvvv"),
    N("fsqrt", 0x1e61c000, "vv--"),
    N("fsqrt", 0x1e21c000, "vv--"),
    N("fabs", 0x1e60c000, "vv--"),
    N("fneg", 0x1e214000, "vv--"),
    N("fcvt", 0x1e624000, "vv--"),  // s from d
    N("fcvt", 0x1e22c000, "vv--"),  // d from s
    N("frintx", 0x1e674000, "vv--"),
    N("frintn", 0x1e244000, "vv--"),
    NM("fcmp", 0x1e602000, "-vv-", form_plain, 0),
    NM("fcmpe", 0x1e202010, "-vv-", form_plain, 0),
    NM("fccmp", 0x1e600400, "-vv-", form_compare_condition, 0),
    NM("fcsel", 0x1e600c00, "vvv-", form_condition, 0),
    N("fcvtzs", 0x9e780000, "gv--"),
    N("fcvtzu", 0x9e790000, "gv--"),
    N("fcvtzs", 0x1e380000, "gv--"),
    N("fcvtns", 0x9e600000, "gv--"),
    N("fcvtas", 0x9e640000, "gv--"),
    N("scvtf", 0x9e620000, "vg--"),
    N("ucvtf", 0x9e630000, "vg--"),
    N("scvtf", 0x1e220000, "vg--"),
    N("fmov", 0x9e660000, "gv--"),
    N("fmov", 0x9e670000, "vg--"),
    N("fmov", 0x9eae0000, "gv--"),  // x from v.d[1]
    N("fmov", 0x9eaf0000, "vg--"),  // v.d[1] from x
    N("dup", 0x4e040c00, "vg--"),   // 4s from w
    N("dup", 0x4e080c00, "vg--"),   // 2d from x
    NM("dup", 0x4e000400, "vv--", form_index_cursor, 32),
    NM("mov", 0x6e000400, "vv--", form_index_cursor, 8),
    NM("umov", 0x0e003c00, "gv--", form_index_cursor, 8),
    NM("umov", 0x0e003c00, "gv--", form_index_cursor, 16),
    NM("smov", 0x4e002c00, "gv--", form_index_cursor, 32),
    // NEON permutations and tables.
    NM("ext", 0x6e000000, "vvv-", form_vector_index, 8),
    N("tbl", 0x4e000000, "vvv-"),
    N("tbl", 0x4e002000, "vvv-"),
    N("tbl", 0x4e006000, "vvv-"),
    N("tbx", 0x4e001000, "vvv-"),
    N("zip1", 0x4e003800, "vvv-"),
    N("zip2", 0x4e807800, "vvv-"),
    N("uzp1", 0x4e401800, "vvv-"),
    N("uzp2", 0x4ec05800, "vvv-"),
    N("trn1", 0x4e802800, "vvv-"),
    N("trn2", 0x4e006800, "vvv-"),
    // The crypto extension, where the kernel says the processor has it.
    C("aese", hwcap_aes, 0x4e284800, "vv--"),
    C("aesd", hwcap_aes, 0x4e285800, "vv--"),
    C("aesmc", hwcap_aes, 0x4e286800, "vv--"),
    C("aesimc", hwcap_aes, 0x4e287800, "vv--"),
    C("pmull", hwcap_pmull, 0x0ee0e000, "vvv-"),
    C("pmull2", hwcap_pmull, 0x4ee0e000, "vvv-"),
    C("sha256h", hwcap_sha2, 0x5e004000, "vvv-"),
    C("sha256h2", hwcap_sha2, 0x5e005000, "vvv-"),
    C("sha256su0", hwcap_sha2, 0x5e282800, "vv--"),
    C("sha256su1", hwcap_sha2, 0x5e006000, "vvv-"),
    C("sha1c", hwcap_sha1, 0x5e000000, "vvv-"),
    C("sha1p", hwcap_sha1, 0x5e001000, "vvv-"),
    C("sha1m", hwcap_sha1, 0x5e002000, "vvv-"),
    C("sha1su0", hwcap_sha1, 0x5e003000, "vvv-"),
    C("sha1h", hwcap_sha1, 0x5e280800, "vv--"),
    C("sha1su1", hwcap_sha1, 0x5e281800, "vv--"),
    C("crc32b", hwcap_crc32, 0x1ac04000, "ggg-"),
    C("crc32h", hwcap_crc32, 0x1ac04400, "ggg-"),
    C("crc32w", hwcap_crc32, 0x1ac04800, "ggg-"),
    C("crc32x", hwcap_crc32, 0x9ac04c00, "ggg-"),
    C("crc32cb", hwcap_crc32, 0x1ac05000, "ggg-"),
    C("crc32ch", hwcap_crc32, 0x1ac05400, "ggg-"),
    C("crc32cw", hwcap_crc32, 0x1ac05800, "ggg-"),
    C("crc32cx", hwcap_crc32, 0x9ac05c00, "ggg-"),
    C("eor3", hwcap_sha3, 0xce000000, "vvvv"),
    C("bcax", hwcap_sha3, 0xce200000, "vvvv"),
    C("rax1", hwcap_sha3, 0xce608c00, "vvv-"),
    {"xar", hwcap_sha3, 0xce800000, "vvv-", form_rotate_immediate, 0},
    C("sha512h", hwcap_sha512, 0xce608000, "vvv-"),
    C("sha512h2", hwcap_sha512, 0xce608400, "vvv-"),
    C("sha512su0", hwcap_sha512, 0xcec08000, "vv--"),
    C("sha512su1", hwcap_sha512, 0xce608800, "vvv-"),
    C("udot", hwcap_dotprod, 0x6e809400, "vvv-"),
    C("sdot", hwcap_dotprod, 0x4e809400, "vvv-"),
    C("fjcvtzs", hwcap_jscvt | hwcap_fp, 0x1e7e0000, "gv--"),
};

#undef X
#undef W
#undef M
#undef N
#undef ND
#undef NM
#undef C

constexpr int row_count = static_cast<int>(sizeof rows / sizeof rows[0]);

// A stream of random numbers, SplitMix64's, from a seed made by mix_seed.
std::uint64_t next_random(std::uint64_t& state)
{
    state += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// A number from 0 to n - 1 (n at least 1).
unsigned draw_below(std::uint64_t& state, unsigned n)
{
    return static_cast<unsigned>(((next_random(state) >> 32) * n) >> 32);
}

// A number from low to high, both included.
unsigned draw_between(std::uint64_t& state, unsigned low, unsigned high)
{
    return low + draw_below(state, high - low + 1);
}

unsigned draw_general(std::uint64_t& state)
{
    return body_registers[draw_below(state, arm64_body_registers)];
}

// The operands of a bitfield instruction (ubfm, sbfm, bfm): immr and imms.
std::uint32_t place_field(unsigned immr, unsigned imms)
{
    return immr << 16 | imms << 10;
}

// A bitmask immediate of a `width`-bit operation: a run of ones in an
// element of 2 to `width` bits, rotated, repeated across the register.
std::uint32_t draw_bitmask(std::uint64_t& state, unsigned width)
{
    unsigned element = 2u << draw_below(state, width == 64 ? 6 : 5);
    unsigned ones = draw_between(state, 1, element - 1);
    unsigned rotation = draw_below(state, element);
    unsigned n = element == 64 ? 1 : 0;
    unsigned imms = ((~(element - 1) << 1) & 0x3f) | (ones - 1);
    return n << 22 | place_field(rotation, imms);
}

// Where a field of `bits` bits at `lsb` goes in a `width`-bit register:
// lsb and width drawn so that lsb + bits <= limit.
void draw_field(std::uint64_t& state, unsigned low_lsb, unsigned limit, unsigned& lsb, unsigned& bits)
{
    lsb = draw_between(state, low_lsb, limit - 1);
    bits = draw_between(state, 1, limit - lsb);
}

// The operands of one instruction of `row` beyond its registers.
std::uint32_t encode_form(const template_row& row, std::uint64_t& state, std::uint32_t& fields)
{
    unsigned width = row.opcode >> 31 ? 64 : 32;
    unsigned n = fields >> 5 & 31, m = fields >> 16 & 31;
    switch (row.form) {
    case form_plain:
        return 0;
    case form_distinct:
    case form_extract:
    case form_condition: {
        while (m == n)
            m = row.fields[2] == 'g' ? draw_general(state) : draw_below(state, 32);
        fields = (fields & ~(31u << 16)) | m << 16;
        if (row.form == form_extract)
            return draw_below(state, width) << 10;
        return row.form == form_condition ? draw_below(state, 14) << 12 : 0;
    }
    case form_compare_condition:
        return draw_below(state, 14) << 12 | draw_below(state, 16);
    case form_condition_alone:
        return draw_below(state, 14) << 12;
    case form_condition_same:
        fields = (fields & ~(31u << 16)) | n << 16;
        return draw_below(state, 14) << 12;
    case form_memory_base:
        return 0;
    case form_rotate_immediate:
        return draw_below(state, 64) << 10;
    case form_element_index: {
        // The index's high bit in H (11), its low in L (21) for 4s; 2d's in H alone.
        unsigned index = draw_below(state, 128 / row.size);
        return row.size == 64 ? index << 11 : (index >> 1) << 11 | (index & 1) << 21;
    }
    case form_compare_condition_imm:
        return draw_below(state, 32) << 16 | draw_below(state, 14) << 12 | draw_below(state, 16);
    case form_shifted_arith:
        return draw_below(state, 3) << 22 | draw_below(state, width) << 10;
    case form_shifted_logic:
        return draw_below(state, 4) << 22 | draw_below(state, width) << 10;
    case form_extended:
        return draw_below(state, 8) << 13 | draw_below(state, 5) << 10;
    case form_arith_immediate:
        return draw_below(state, 2) << 22 | draw_below(state, 4096) << 10;
    case form_logic_immediate:
        return draw_bitmask(state, width);
    case form_move_wide:
        return draw_below(state, width / 16) << 21 | draw_below(state, 65536) << 5;
    case form_shift_left: {
        unsigned shift = draw_between(state, 1, width - 1);
        return place_field(width - shift, width - 1 - shift);
    }
    case form_shift_right:
        return place_field(draw_below(state, width), width - 1);
    case form_field_extract:
        // Clear of imms = width - 1 (lsr, asr) and of lsb 0 with 8, 16 or
        // 32 bits (sxtb, sxth, sxtw, uxtb, uxth).
        for (;;) {
            unsigned lsb, bits;
            draw_field(state, 0, width - 1, lsb, bits);
            if (lsb == 0 && (bits == 8 || bits == 16 || bits == 32))
                continue;
            return place_field(lsb, lsb + bits - 1);
        }
    case form_field_extract_insert: {
        unsigned lsb, bits;
        draw_field(state, 0, width, lsb, bits);
        return place_field(lsb, lsb + bits - 1);
    }
    case form_field_insert: {
        // Clear of imms + 1 = immr (lsl): the field ends below the top.
        unsigned lsb, bits;
        draw_field(state, 1, width - 1, lsb, bits);
        return place_field(width - lsb, bits - 1);
    }
    case form_rotate:
        fields = (fields & ~(31u << 16)) | n << 16;
        return draw_below(state, width) << 10;
    case form_memory:
        return draw_below(state, sequence_scratch_bytes / row.size) << 10;
    case form_memory_unscaled:
        return draw_below(state, 256) << 12;
    case form_memory_pair: {
        unsigned t = fields & 31, t2 = fields >> 10 & 31;
        while (t2 == t)
            t2 = row.fields[3] == 'g' ? draw_general(state) : draw_below(state, 32);
        fields = (fields & ~(31u << 10)) | t2 << 10;
        unsigned reach = sequence_scratch_bytes / row.size - 2;
        return draw_below(state, reach < 63 ? reach + 1 : 64) << 15;
    }
    case form_vector_shift_left:
        return (row.size + draw_below(state, row.size)) << 16;
    case form_vector_shift_right:
        return (2 * row.size - draw_between(state, 1, row.size)) << 16;
    case form_vector_index:
        return draw_below(state, 16) << 11;
    case form_index_cursor: {
        // imm5: the element's size as its lowest set bit, the index above;
        // ins (mov) takes the source's index in bits 14-11 too.
        unsigned size_bit = row.size / 8, lanes = 128 / row.size;
        std::uint32_t operands = (draw_below(state, lanes) * size_bit * 2 | size_bit) << 16;
        if (row.opcode == 0x6e000400)
            operands |= draw_below(state, lanes) * size_bit << 11;
        return operands;
    }
    }
    return 0;
}

// One instruction of `row`, its registers and operands drawn.
std::uint32_t encode_instruction(const template_row& row, std::uint64_t& state)
{
    static const int shifts[4] = {0, 5, 16, 10};
    std::uint32_t fields = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned r = 0;
        if (row.fields[i] == 'g')
            r = draw_general(state);
        else if (row.fields[i] == 'v')
            r = draw_below(state, 32);
        fields |= r << shifts[i];
    }
    if (row.form == form_memory || row.form == form_memory_unscaled || row.form == form_memory_pair ||
        row.form == form_memory_base)
        fields |= base_register << 5;
    std::uint32_t operands = encode_form(row, state, fields);
    return row.opcode | fields | operands;
}

void put_word(code_sequence& sequence, std::uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        sequence.bytes[sequence.length++] = static_cast<std::uint8_t>(word >> (8 * i));
}

// The encodings the entry, the end and the landing are written with.
constexpr std::uint32_t reg(unsigned t, unsigned n = 0, unsigned t2 = 0)
{
    return t | n << 5 | t2 << 10;
}
constexpr unsigned sp = 31;
constexpr std::uint32_t stp_x = 0xa9000000, ldp_x = 0xa9400000, stp_x_before = 0xa9800000, ldp_x_after = 0xa8c00000,
                        stp_d = 0x6d000000, ldp_d = 0x6d400000, stp_q = 0xad000000, ldp_q = 0xad400000,
                        str_x = 0xf9000000, ldr_x = 0xf9400000, ldur_x = 0xf8400000, add_x_immediate = 0x91000000,
                        msr_fpcr = 0xd51b4400, msr_fpsr = 0xd51b4420, msr_nzcv = 0xd51b4200, mrs_fpcr = 0xd53b4400,
                        mrs_fpsr = 0xd53b4420, mrs_nzcv = 0xd53b4200, ret = 0xd65f03c0;

// A pair's offset, scaled by the size of each register.
constexpr std::uint32_t pair_offset(int bytes, int scale)
{
    return (static_cast<std::uint32_t>(bytes / scale) & 0x7f) << 15;
}

constexpr std::uint32_t unsigned_offset(int bytes, int scale)
{
    return static_cast<std::uint32_t>(bytes / scale) << 10;
}

// The frame the entry makes on the stack: x29 and x30, x19 to x28, d8 to d15.
constexpr int saved_bytes = 160;

constexpr int word_offset(int word)
{
    return 8 * word;
}

constexpr int in_offset = static_cast<int>(offsetof(sequence_frame, in));
constexpr int out_offset = static_cast<int>(offsetof(sequence_frame, out));
constexpr int scratch_offset = static_cast<int>(offsetof(sequence_frame, scratch));
static_assert(offsetof(sequence_frame, resume_sp) % 8 == 0 && offsetof(sequence_frame, resume_link) % 8 == 0);
static_assert(scratch_offset < 4096 && out_offset - scratch_offset >= -256, "the frame's fields in reach of x28");
static_assert(arm64_state_words <= most_state_words, "the state fits the words of the interface");
static_assert(word_offset(arm64_word_q) % 16 == 0 && word_offset(arm64_word_q + 62) <= 1008,
              "the vector words in reach of ldp and stp");

void write_entry(code_sequence& sequence)
{
    put_word(sequence, stp_x_before | pair_offset(-saved_bytes, 8) | reg(29, sp, 30));
    for (int i = 0; i < 5; ++i)
        put_word(sequence, stp_x | pair_offset(16 + 16 * i, 8) | reg(19 + 2 * i, sp, 20 + 2 * i));
    for (int i = 0; i < 4; ++i)
        put_word(sequence, stp_d | pair_offset(96 + 16 * i, 8) | reg(8 + 2 * i, sp, 9 + 2 * i));
    // Where the landing returns from, for a trap's handler too.
    put_word(sequence, add_x_immediate | reg(1, sp));
    put_word(sequence, str_x | unsigned_offset(static_cast<int>(offsetof(sequence_frame, resume_sp)), 8) | reg(1, 0));
    put_word(sequence,
             str_x | unsigned_offset(static_cast<int>(offsetof(sequence_frame, resume_link)), 8) | reg(30, 0));
    put_word(sequence, add_x_immediate | unsigned_offset(scratch_offset, 1) | reg(base_register, 0));
    put_word(sequence, ldr_x | unsigned_offset(in_offset, 8) | reg(1, 0));
    // The control and status registers first, through x2, then the
    // vector registers, then the general ones, x1 (the snapshot's address)
    // the last.
    put_word(sequence, ldr_x | unsigned_offset(word_offset(arm64_word_fpcr), 8) | reg(2, 1));
    put_word(sequence, msr_fpcr | 2);
    put_word(sequence, ldr_x | unsigned_offset(word_offset(arm64_word_fpsr), 8) | reg(2, 1));
    put_word(sequence, msr_fpsr | 2);
    put_word(sequence, ldr_x | unsigned_offset(word_offset(arm64_word_nzcv), 8) | reg(2, 1));
    put_word(sequence, msr_nzcv | 2);
    for (int q = 0; q < 32; q += 2)
        put_word(sequence, ldp_q | pair_offset(word_offset(arm64_word_q + 2 * q), 16) | reg(q, 1, q + 1));
    for (int w = 2; w + 1 < arm64_body_registers; w += 2)
        put_word(sequence, ldp_x | pair_offset(word_offset(w), 8) | reg(body_registers[w], 1, body_registers[w + 1]));
    put_word(sequence, ldr_x | unsigned_offset(word_offset(arm64_body_registers - 1), 8) |
                           reg(body_registers[arm64_body_registers - 1], 1));
    put_word(sequence, ldp_x | pair_offset(0, 8) | reg(0, 1, 1));
}

void write_end(code_sequence& sequence)
{
    // x0 and x1 aside on the stack, the end state's address in x0.
    put_word(sequence, stp_x_before | pair_offset(-16, 8) | reg(0, sp, 1));
    put_word(sequence,
             ldur_x | (static_cast<std::uint32_t>(out_offset - scratch_offset) & 0x1ff) << 12 | reg(0, base_register));
    put_word(sequence, str_x | unsigned_offset(word_offset(1), 8) | reg(1, 0));
    for (int w = 2; w + 1 < arm64_body_registers; w += 2)
        put_word(sequence, stp_x | pair_offset(word_offset(w), 8) | reg(body_registers[w], 0, body_registers[w + 1]));
    put_word(sequence, str_x | unsigned_offset(word_offset(arm64_body_registers - 1), 8) |
                           reg(body_registers[arm64_body_registers - 1], 0));
    put_word(sequence, ldr_x | reg(1, sp));
    put_word(sequence, str_x | unsigned_offset(word_offset(0), 8) | reg(1, 0));
    put_word(sequence, mrs_nzcv | 1);
    put_word(sequence, str_x | unsigned_offset(word_offset(arm64_word_nzcv), 8) | reg(1, 0));
    put_word(sequence, mrs_fpcr | 1);
    put_word(sequence, str_x | unsigned_offset(word_offset(arm64_word_fpcr), 8) | reg(1, 0));
    put_word(sequence, mrs_fpsr | 1);
    put_word(sequence, str_x | unsigned_offset(word_offset(arm64_word_fpsr), 8) | reg(1, 0));
    for (int q = 0; q < 32; q += 2)
        put_word(sequence, stp_q | pair_offset(word_offset(arm64_word_q + 2 * q), 16) | reg(q, 0, q + 1));
    put_word(sequence, add_x_immediate | unsigned_offset(16, 1) | reg(sp, sp));
}

void write_landing(code_sequence& sequence)
{
    for (int i = 0; i < 5; ++i)
        put_word(sequence, ldp_x | pair_offset(16 + 16 * i, 8) | reg(19 + 2 * i, sp, 20 + 2 * i));
    for (int i = 0; i < 4; ++i)
        put_word(sequence, ldp_d | pair_offset(96 + 16 * i, 8) | reg(8 + 2 * i, sp, 9 + 2 * i));
    put_word(sequence, ldp_x_after | pair_offset(saved_bytes, 8) | reg(29, sp, 30));
    put_word(sequence, ret);
}

bool meets(unsigned long needs, const feature_bits& features)
{
    return (features.hwcap & needs) == needs;
}

// A snapshot's general register: edges more often than their share.
std::uint64_t draw_integer(std::uint64_t& state)
{
    std::uint64_t r = next_random(state);
    switch (draw_below(state, 8)) {
    case 0:
        return r & 0xff;
    case 1:
        return ~(r & 0xff);
    case 2:
        return 1ull << (r & 63);
    case 3: {
        static const std::uint64_t edges[] = {0, ~0ull, 1ull << 63, ~(1ull << 63), 0xffffffffull, 1ull << 31};
        return edges[r % (sizeof edges / sizeof edges[0])];
    }
    default:
        return r;
    }
}

// A snapshot's vector word: two single lanes or one double lane of numbers
// near one, random bits, or the edges (zeros, infinities, NaNs, subnormals).
std::uint64_t draw_vector_word(std::uint64_t& state)
{
    std::uint64_t r = next_random(state);
    switch (draw_below(state, 4)) {
    case 0: {
        auto single = [](std::uint64_t bits) { return (bits & 0x807fffffu) | (112 + (bits >> 23 & 31)) << 23; };
        return single(r & 0xffffffffu) | single(r >> 32) << 32;
    }
    case 1:
        return (r & 0x800fffffffffffffull) | (1007 + (r >> 52 & 31)) << 52;
    case 2: {
        static const std::uint64_t edges[] = {0,
                                              0x8000000000000000ull,
                                              0x7ff0000000000000ull,
                                              0x7ff8000000000000ull,
                                              0x000fffffffffffffull,
                                              0x7f8000007fc00000ull,
                                              0x007fffff80000001ull,
                                              0x7ff0000000000001ull};
        return edges[r % (sizeof edges / sizeof edges[0])];
    }
    default:
        return r;
    }
}

// FPCR's rounding mode (bits 23-22), flush-to-zero (24) and default NaN
// (25); every trap-enable bit clear.
constexpr std::uint64_t fpcr_drawn = 0x3c00000;
// FPSR's cumulative bits: QC (27), IDC (7), IXC, UFC, OFC, DZC and IOC (4-0).
constexpr std::uint64_t fpsr_drawn = 0x800009f;

}  // namespace

template_table find_sequence_templates()
{
    static sequence_template templates[row_count];
    static std::atomic<int> made{0};
    make_once(made, [] {
        for (int i = 0; i < row_count; ++i) {
            templates[i].mnemonic = rows[i].mnemonic;
            templates[i].needs.hwcap = rows[i].needs;
        }
    });
    return {templates, row_count};
}

void make_code_sequence(std::uint64_t seed, std::uint64_t index, const sequence_options& options,
                        code_sequence& sequence)
{
    std::uint64_t state = mix_seed(seed, 2 * index);
    sequence.length = 0;
    sequence.entry = 0;
    write_entry(sequence);
    unsigned short eligible[row_count];
    unsigned count = 0;
    for (int i = 0; i < row_count; ++i) {
        if (meets(rows[i].needs, options.features))
            eligible[count++] = static_cast<unsigned short>(i);
    }
    int instructions = options.instructions < 0 ? 0 : options.instructions;
    if (instructions > most_sequence_instructions)
        instructions = most_sequence_instructions;
    sequence.instruction_count = instructions;
    for (int i = 0; i < instructions; ++i) {
        unsigned row = eligible[draw_below(state, count)];
        sequence.starts[i] = static_cast<std::uint16_t>(sequence.length);
        sequence.templates[i] = static_cast<std::uint16_t>(row);
        put_word(sequence, encode_instruction(rows[row], state));
    }
    write_end(sequence);
    sequence.landing = sequence.length;
    write_landing(sequence);
    // Every word the end stores, whole: ARM leaves no flag undefined, and
    // a register the body did not write must still hold its snapshot. So
    // options.strict changes nothing here: with FPCR.AH clear, as the entry
    // leaves it, every result of the table is the architecture's own.
    for (int w = 0; w < most_state_words; ++w)
        sequence.compared[w] = w < arm64_state_words ? ~0ull : 0;
    sequence.compared[arm64_word_nzcv] = 0xf0000000u;
}

void make_sequence_snapshot(std::uint64_t seed, std::uint64_t index, sequence_state& state)
{
    std::uint64_t stream = mix_seed(seed, 2 * index + 1);
    for (auto& word : state.words)
        word = 0;
    for (int w = 0; w < arm64_body_registers; ++w)
        state.words[arm64_word_x + w] = draw_integer(stream);
    state.words[arm64_word_nzcv] = next_random(stream) & 0xf0000000u;
    state.words[arm64_word_fpcr] = next_random(stream) & fpcr_drawn;
    state.words[arm64_word_fpsr] = draw_below(stream, 4) == 0 ? next_random(stream) & fpsr_drawn : 0;
    for (int w = 0; w < 64; ++w)
        state.words[arm64_word_q + w] = draw_vector_word(stream);
    for (int i = 0; i < sequence_scratch_bytes; i += 8) {
        std::uint64_t r = draw_below(stream, 2) ? next_random(stream) : draw_vector_word(stream);
        for (int b = 0; b < 8; ++b)
            state.scratch[i + b] = static_cast<std::uint8_t>(r >> (8 * b));
    }
}

int count_state_words()
{
    return arm64_state_words;
}

void name_state_word(int word, char* name, std::size_t size)
{
    if (word >= arm64_word_x && word < arm64_word_x + arm64_body_registers)
        std::snprintf(name, size, "x%d", body_registers[word - arm64_word_x]);
    else if (word == arm64_word_nzcv)
        std::snprintf(name, size, "nzcv");
    else if (word == arm64_word_fpcr)
        std::snprintf(name, size, "fpcr");
    else if (word == arm64_word_fpsr)
        std::snprintf(name, size, "fpsr");
    else if (word >= arm64_word_q && word < arm64_state_words)
        std::snprintf(name, size, "q%d[%d]", (word - arm64_word_q) / 2, (word - arm64_word_q) % 2);
    else
        std::snprintf(name, size, "word%d", word);
}

void enter_code_sequence(const void* entry, sequence_frame* frame)
{
    // The frame in x0, as the entry takes it; FPCR kept in a register the
    // code saves and restores (the compiler picks one of x19-x28, as every
    // other is named below), put back after.
    register sequence_frame* x0 asm("x0") = frame;
    register const void* x16 asm("x16") = entry;
    std::uint64_t fpcr;
    asm volatile(
        "mrs %[fpcr], fpcr\n\t"
        "blr %[entry]\n\t"
        "msr fpcr, %[fpcr]"
        : [fpcr] "=&r"(fpcr), "+r"(x0), [entry] "+r"(x16)
        :
        : "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12", "x13", "x14", "x15", "x17", "x18",
          "x30", "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10", "v11", "v12", "v13", "v14", "v15",
          "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23", "v24", "v25", "v26", "v27", "v28", "v29", "v30",
          "v31", "cc", "memory");
}
