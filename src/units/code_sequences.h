// Random instruction sequences, made at run time: each family's encoder
// (units/<family>/code_sequences_<family>.cpp) makes, from a table of
// instruction templates, a whole function of machine code from (seed,
// index, options) alone, so that every processor that makes it has the
// same bytes; and the snapshot it starts from. The sequences check runs
// them on every processor and compares the end states.
#pragma once

#include <cstddef>
#include <cstdint>

#include "units/vector_unit.h"

enum {
    sequence_scratch_bytes = 1024,     // the memory a sequence may load from and store to
    most_state_words = 192,            // a state's registers and flags, as 64-bit words
    most_sequence_bytes = 8192,        // a sequence's code, with its entry and its landing
    most_sequence_instructions = 256,  // the instructions of its body
};

// What a sequence starts from and ends with: its registers and flags, in
// the family's layout of words (named by name_state_word), and its scratch.
// The snapshot is made from (seed, index) alone.
struct sequence_state {
    std::uint64_t words[most_state_words];
    alignas(64) std::uint8_t scratch[sequence_scratch_bytes];
};

// What the code is handed, in the family's register for it (enter_code_sequence).
// The body addresses only the scratch, through a base register it never
// writes; the entry stores the stack pointer the landing returns with.
struct sequence_frame {
    const sequence_state* in;    // the snapshot loaded at the entry
    sequence_state* out;         // the end state stored at the end (its scratch is the frame's, copied by the runner)
    std::uintptr_t resume_sp;    // written by the entry: the stack pointer with which the landing returns
    std::uintptr_t resume_link;  // written by the entry where the family returns through a register (ARM64's x30)
    alignas(64) std::uint8_t scratch[sequence_scratch_bytes];
};

struct sequence_options {
    int instructions = 0;        // the body's, at most most_sequence_instructions
    bool strict = false;         // never read a flag an instruction left undefined, so that every model agrees
    feature_bits features = {};  // only templates whose needs these meet
};

// One template: an instruction with its operands chosen by the encoder.
struct sequence_template {
    const char* mnemonic = nullptr;  // as the disassembler names it: "pdep", "vpclmulqdq", "add"
    feature_bits needs = {};
    std::uint64_t undefined_flags = 0;  // the flags word's bits it leaves undefined
};

struct template_table {
    const sequence_template* templates;
    int count;
};

// A sequence made: the whole function (entry, body, end, landing) and where
// each body instruction starts, with its template.
struct code_sequence {
    std::uint8_t bytes[most_sequence_bytes];
    int length;
    int entry;    // offset of the entry
    int landing;  // offset where a trap inside the body resumes, with the stack pointer frame.resume_sp
    int instruction_count;
    std::uint16_t starts[most_sequence_instructions];     // offset of each body instruction
    std::uint16_t templates[most_sequence_instructions];  // its row of the template table
    // The bits of each state word the end state is compared by: the
    // registers the body may write, the flags but the undefined ones.
    std::uint64_t compared[most_state_words];
};

// This build's templates; none (count 0) where the family makes no code.
template_table find_sequence_templates();

// Makes sequence `index` of `seed` into `sequence`, a pure function of its
// arguments.
void make_code_sequence(std::uint64_t seed, std::uint64_t index, const sequence_options& options,
                        code_sequence& sequence);

// Makes the snapshot of sequence `index` of `seed`: registers, flags (with
// MXCSR's or FPCR's exceptions masked), scratch.
void make_sequence_snapshot(std::uint64_t seed, std::uint64_t index, sequence_state& state);

// How many of a state's words this family uses, and the name of word
// `word` into `name`: "rax", "ymm3[2]", "rflags", "mxcsr", "x7", "nzcv".
int count_state_words();
void name_state_word(int word, char* name, std::size_t size);

// Calls the code at `entry` with `frame` in the family's register for it,
// with the stack the code expects, and puts back after it what the family
// keeps across a call (MXCSR or FPCR, the upper vector state). Every other
// register the code may change.
void enter_code_sequence(const void* entry, sequence_frame* frame);
