// The processor's units beyond its vector lanes, as the checks beside the
// load run them: the scalar integer unit, the scalar and x87 floating point,
// the conversions, the crypto instructions. Each family's table
// (units/<family>/instruction_groups_<family>.cpp) has one row a group of
// instructions, beside what the processor must have for it, and each group
// is one file of the family's.
#pragma once

#include <cstdint>

#include "units/vector_unit.h"

// Which check runs a group.
enum group_check : int { group_scalar, group_fpu, group_convert, group_crypto, group_check_count };

enum { round_values = 64 };

// A round's results, made and then checked: they stay in memory between,
// after a mark that a fault helper (or a debugger) finds them by.
struct round_room {
    std::uint64_t mark[2];  // round_mark_words
    std::uint64_t seed;     // where the round's operands come from
    std::uint64_t found[round_values];
    bool unchecked;  // make the results alone, for a benchmark of what the check costs
};
constexpr std::uint64_t round_mark_words[2] = {0x2064616f6c636576ull, 0x2173746c75736572ull};  // "vecload results!"

// The results are made, then read back from memory to be checked: nothing
// the compiler knows of the making is carried over, so each check reads
// what the instruction gave (or what a fault made of it since).
inline void forget_values(void* values)
{
    __asm__ __volatile__("" : : "r"(values) : "memory");
}

// A result read from memory once, so that the value compared is the value
// told: a fault (or a debugger) may change it between two reads.
inline std::uint64_t read_once(const std::uint64_t& value)
{
    return *static_cast<const volatile std::uint64_t*>(&value);
}

// What a round found wrong: its first wrong result, and how many were.
struct round_fault {
    const char* instruction = nullptr;  // as its makers call it: "div", "fsin", "vcvtps2ph"
    std::uint64_t operands[2] = {};
    int operand_count = 0;
    std::uint64_t found = 0;  // the result, or its low 64 bits
    std::uint64_t due = 0;
    long long wrong = 0;
};

// Notes a wrong result in `fault`: the first kept, every one counted.
inline void note_round_fault(round_fault* fault, const char* instruction, std::uint64_t a, int operands,
                             std::uint64_t b, std::uint64_t found, std::uint64_t due)
{
    if (fault->wrong++ > 0)
        return;
    fault->instruction = instruction;
    fault->operands[0] = a;
    fault->operands[1] = b;
    fault->operand_count = operands;
    fault->found = found;
    fault->due = due;
}

// Values no construction makes exact (the x87 transcendentals): every
// processor of one model must give them alike, bit for bit. Input i of
// `count` is the same on every processor; each gives `value_words` words.
enum { value_words = 4 };
struct agreed_values {
    int count;
    // The values of inputs [from, from + count) into `words`, value_words each.
    void (*make)(int from, int count, std::uint64_t* words);
    // Input `index`'s instruction and operand.
    void (*name)(int index, round_fault* fault);
};

// A block cipher the crypto check chains between processors (AES-128):
// the round keys from the plain key expansion, the hardware's encryption
// of a chain and its decryption.
struct block_cipher {
    void (*encrypt_chain)(const std::uint8_t* round_keys, const std::uint8_t* start, const std::uint8_t* in,
                          std::uint8_t* out, int blocks);
    void (*decrypt_chain)(const std::uint8_t* round_keys, const std::uint8_t* start, const std::uint8_t* in,
                          std::uint8_t* out, int blocks);
};

// One row: a group of instructions, by name.
struct instruction_group {
    const char* name = nullptr;          // as the line names it: "x87", "bmi2", "aes"
    const char* instructions = nullptr;  // what the processor must have, as its makers call it
    group_check check = group_scalar;
    feature_bits needs = {};
    // One round from room.seed: its results made into room.found and then
    // checked exactly; returns how many were wrong, the first in *fault.
    // Null where the group has none.
    long long (*run_round)(round_room& room, round_fault* fault) = nullptr;
    const agreed_values* agreed = nullptr;  // null: none
    const block_cipher* cipher = nullptr;   // null: none
};

struct group_table {
    const instruction_group* groups;
    int count;
};

// This build's groups (units/<family>/instruction_groups_<family>.cpp).
group_table find_instruction_groups();

// What tells this processor's model from another's where their values may
// differ: on x86 CPUID's signature and a hybrid part's core type. Read on
// the processor the thread runs on.
std::uint64_t read_model_signature();
