// 64-bit ARM's random instruction sequences (code_sequences_arm64.cpp): the
// layout of its state words, which the code's entry loads and its end
// stores in this order.
#pragma once

constexpr int arm64_word_x = 0;        // x0-x17 and x19-x27, the body's general registers, in order
constexpr int arm64_word_nzcv = 27;    // the flags, in bits 31-28
constexpr int arm64_word_fpcr = 28;    // the rounding mode, flush-to-zero and default NaN; no trap enabled
constexpr int arm64_word_fpsr = 29;    // the cumulative exception and saturation bits
constexpr int arm64_word_q = 30;       // q0-q31, two words each, the low first
constexpr int arm64_state_words = 94;  // all of them

// The general registers the body uses: all but x18 (the platform's), x28
// (the base of the scratch, which the body never writes), x29 and x30 (the
// frame and the return, which the landing needs) and the stack pointer.
constexpr int arm64_body_registers = 27;
