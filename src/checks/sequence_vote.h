// The sequences check's pure parts: an end state as it is compared (the
// registers by the sequence's mask, the scratch, the trap), where two
// differ, the vote among the processors of one model that ran one
// sequence, and the finding of a wrong end state.
#pragma once

#include <atomic>
#include <cstdint>

#include "report/finding.h"
#include "units/code_sequences.h"

// An end state as compared: the words masked by the sequence's `compared`
// (those past the family's count zero), its scratch, and its trap, where
// one landed it: its kind (code_trap_kind) and the body instruction it hit
// (-1: none, or outside the body).
struct sequence_end {
    sequence_state state;
    int trap;
    int trap_instruction;
};

// Where two end states first differ: in the trap, a word (by its number)
// or a scratch byte (by its offset); none where they are alike.
enum sequence_place : int { place_none, place_trap, place_word, place_scratch };
struct sequence_difference {
    sequence_place place;
    int at;  // the word, or the scratch byte
    std::uint64_t found, due;
};

bool are_ends_alike(const sequence_end& first, const sequence_end& second);
sequence_difference find_sequence_difference(const sequence_end& found, const sequence_end& due);

// One processor's end state of a sequence as the board holds it: the set's
// position it ran on, its code bytes' hash (so that a copy that differs is
// told from a processor that differs) and its end state's.
struct sequence_post {
    int position;
    std::uint64_t code_hash;
    std::uint64_t end_hash;
};

// What the newest post settles among the earlier ones of one sequence and
// model: alike; its own odd (the earlier agree and it does not), or an
// earlier one odd (the earlier disagreed and it sides with all but that
// one); unsettled (two differ and no third can tell, or a third sides with
// neither); waiting (two differ and a third processor may still come).
enum sequence_settling : int {
    sequence_alike,
    sequence_mine_odd,
    sequence_earlier_odd,
    sequence_unsettled,
    sequence_waiting
};
struct sequence_vote {
    sequence_settling settling;
    int odd;  // sequence_earlier_odd: the earlier post's number
};
sequence_vote settle_sequence_vote(const sequence_post* earlier, int count, const sequence_post& mine,
                                   bool more_may_come);

enum { board_posts = 3 };  // the processors whose end states the board keeps of one sequence

// One sequence on the board for one model: up to board_posts processors'
// end states, each with its code's hash, under a lock taken where it is free.
struct board_slot {
    std::atomic<int> lock;
    std::uint64_t index;  // plus 1; 0: empty
    int count;
    unsigned told;  // the posts already blamed, or left unsettled: bit i for post i
    sequence_post posts[board_posts];
    processor_number processors[board_posts];
    sequence_end ends[board_posts];
};

// What a post on the board found, and the end states its finding names.
struct board_post {
    bool compared;  // false: a later sequence holds the slot, or this processor posted this one already
    int earlier;    // the posts it was compared with
    sequence_vote vote;
    processor_number other;   // the processor it was found against, or the odd earlier one
    bool code_differs;        // the odd one's code bytes were not the others'
    std::uint64_t due_code;   // the code hash of the end state due
    sequence_end found, due;  // where the vote found one odd, or unsettled
    // An earlier sequence whose two processors differed and no third came,
    // which the post took the place of: told as unsettled.
    bool left;
    std::uint64_t left_index;
    processor_number left_found_on, left_due_on;
    sequence_end left_found, left_due;
};

// Posts `mine` (this processor's `end` of sequence `index`, run on `here`)
// on `slot`, which the caller holds, and votes with the posts of its
// model's other processors there; `model_processors` of them may post.
void post_on_board(board_slot& slot, std::uint64_t index, const sequence_post& mine, const sequence_end& end,
                   processor_number here, int model_processors, board_post& result);

// A 64-bit hash of `bytes`, the same on every processor.
std::uint64_t hash_sequence_bytes(const void* bytes, std::size_t size);

// What names a sequence's wrong end state in its line and the record.
struct sequence_fault {
    std::uint64_t seed, index;
    sequence_difference difference;
    const char* name;      // the differing word's ("rax", "ymm3[2]"), "trap" or "scratch"
    int instruction;       // the body instruction nearest it: the trapping one, else the last
    const char* mnemonic;  // its template's
    bool code_differs;     // the blamed processor's code bytes were not the others'
};

// Its finding: "sequences, seed 0x..., index 12, rax: is 0x..., due 0x...,
// instruction 17 (pdep)", begun on `before`, found on `after`, blamed on
// `blamed`; unsettled where `unsettled` (naming `before` and `after`,
// charging neither).
finding describe_sequence_fault(const sequence_fault& fault, processor_number before, processor_number after,
                                processor_number blamed, bool unsettled);

// The names of the trap kinds: "none", "illegal", "access", "arithmetic",
// "alignment", "breakpoint".
const char* name_trap_kind(int kind);

// The body instruction of `sequence` that holds `offset` (from its
// bytes' start); -1 where it is not in the body.
int find_body_instruction(const code_sequence& sequence, long long offset);
