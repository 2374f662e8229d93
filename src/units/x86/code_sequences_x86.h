// The x86 family's random instruction sequences: the template table's
// rows with their encodings, beside what units/code_sequences.h declares
// for every family. The encoder writes bytes for x86-64, or for 32-bit x86
// (eight registers, no REX) in a 32-bit build.
#pragma once

#include <cstdint>

#include "units/code_sequences.h"

// The flags word's bits the templates read and write (RFLAGS, as pushf
// stores it).
enum : unsigned {
    flag_cf = 1u << 0,
    flag_pf = 1u << 2,
    flag_af = 1u << 4,
    flag_zf = 1u << 6,
    flag_sf = 1u << 7,
    flag_of = 1u << 11,
    flags_arithmetic = flag_cf | flag_pf | flag_af | flag_zf | flag_sf | flag_of,
};

// The ways an x86 template's operands are encoded (x86_row::form).
enum x86_form : unsigned char {
    form_rm_r,          // op r/m, r: a register or a store into the scratch
    form_r_rm,          // op r, r/m: a register or a load from the scratch
    form_rm_r_reg,      // op r, r with no memory (xchg, xadd, cmpxchg, bt)
    form_rm_imm,        // op r/m, imm (opcode 81 or 83 with the row's digit)
    form_rm_digit,      // op r/m (F7 or FF with the row's digit: not, neg, inc, dec, mul, imul)
    form_shift_imm,     // C1 /digit ib
    form_shift_cl,      // D3 /digit
    form_double_imm,    // shld, shrd r/m, r, ib
    form_double_cl,     // shld, shrd r/m, r, cl
    form_bit_imm,       // 0F BA /digit ib: bt, bts, btr, btc
    form_imul_imm,      // imul r, r/m, imm8
    form_mov_imm,       // mov r, imm32 (B8+r)
    form_mov_wide_imm,  // movabs r64, imm64
    form_lea,           // lea r, [r + r*s + disp]
    form_setcc,         // setcc r8
    form_bswap,         // bswap r
    form_extend,        // movzx, movsx r, r/m8 or r/m16; movsxd
    form_vex_gpr,       // BMI: r, r/m, vvvv (andn: r, vvvv, r/m), 32 or 64 bits
    form_vex_gpr_nds,   // r, vvvv, r/m: andn, mulx, pdep, pext
    form_vex_gpr_ndd,   // vvvv, r/m with the row's digit: blsi, blsmsk, blsr
    form_vex_gpr_imm,   // rorx r, r/m, ib
    form_sse,           // op xmm, xmm/m128 [ib]
    form_sse_store,     // op m128/xmm, xmm
    form_sse_shift,     // op xmm, ib (66 0F 71..73 /digit ib)
    form_sse_to_gpr,    // op r/m32, xmm [ib]: pextrd, movd
    form_sse_from_gpr,  // op xmm, r/m32 [ib]: pinsrd, movd, cvtsi2sd
    form_sse_gpr_rm,    // op r32, xmm (modrm's rm the xmm): pmovmskb, cvttsd2si
    form_vex,           // op v, vvvv, v/m [ib]
    form_vex_2,         // op v, v/m [ib], vvvv unused
    form_vex_store,     // op v/m, v [ib], vvvv unused: vmovdqu stores, vcvtps2ph
    form_vex_shift,     // op vvvv, v, ib (VEX 66 0F 71..73 /digit ib)
    form_vex_4,         // op v, vvvv, v/m, v (is4): vblendvps
    form_vex_to_gpr,    // op r/m32, xmm [ib]: vmovd, vpextrd
    form_vex_from_gpr,  // op xmm, vvvv, r/m32 [ib]: vpinsrd, vcvtsi2sd (vmovd without vvvv)
    form_vex_gpr_rm,    // op r32, v/m: vpmovmskb, vcvttsd2si
    form_plain,         // the opcode alone, REX.W where the row is 64-bit: cdq, cqo, clc, sahf
    form_vzeroupper,    // between a VEX block and a legacy-SSE one
};

// How an x86 row's instruction reaches the vector registers: not at all,
// by legacy SSE, or VEX-encoded (kept in blocks of their own).
enum x86_domain : unsigned char { domain_integer, domain_sse, domain_vex };

// What every family's table holds of a row, its name within the row: a
// table with no pointer needs no relocation at the launch, so that it
// stays in the file's pages until a sequence is made.
struct x86_info {
    char mnemonic[20];
    feature_bits needs;
    std::uint64_t undefined_flags;
};

// Its name copied in, at compile time: one too long for the row writes
// past it, which no constant may.
constexpr x86_info name_x86_row(const char* mnemonic, feature_bits needs, std::uint64_t undefined)
{
    x86_info info{{}, needs, undefined};
    int i = 0;
    for (; mnemonic[i] != 0; ++i)
        info.mnemonic[i] = mnemonic[i];
    info.mnemonic[i] = 0;
    return info;
}

// One x86 template: what every family's table holds, with its encoding.
struct x86_row {
    x86_info info;
    x86_form form;
    x86_domain domain;
    unsigned char prefix;  // 0, 0x66, 0xf3 or 0xf2 (VEX's pp)
    unsigned char map;     // 0: one byte; 1: 0F; 2: 0F 38; 3: 0F 3A
    unsigned char opcode;
    unsigned char digit;      // the modrm's reg field where the form takes one
    unsigned char sizes;      // integer: bit 0 32-bit, 1 64-bit, 2 16-bit, 3 8-bit operands; vector: bit 0 128, 1 256
    unsigned char immediate;  // its bytes: 0, 1 or 4
    unsigned char memory;     // 0: registers only; 1: a register or the scratch; 2: the scratch alone
    unsigned char immediate_mask;  // the immediate's bits that may be set (others reserved)
    unsigned char wide_bit;        // VEX.W for vector rows
    unsigned short reads;          // the flags it reads
    unsigned short writes;         // the flags it leaves defined
    bool only_64;                  // a 64-bit instruction (movsxd, pextrq): not in 32-bit builds
};

struct x86_rows {
    const x86_row* rows;
    int count;
};

// This build's rows, in the order of find_sequence_templates' table.
x86_rows find_x86_rows();
