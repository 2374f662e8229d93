// The sequences check: random instruction sequences, each made by the
// family's encoder (units/code_sequences.h) from the run's seed and its
// index into the worker's own code page, run several times from one
// snapshot, their end states compared between the runs on the processor and
// across the processors of one model on a board every worker posts to; a
// trap inside a sequence is contained and is part of its end state.
#pragma once

#include "checks/check_row.h"
#include "checks/sequence_vote.h"
#include "system/platform.h"

extern const record_part sequences_part;

enum {
    sequence_runs = 8,    // a sequence's runs from its snapshot on one processor
    sequence_batch = 16,  // the sequences made into the code page between its two changes of protection
};

// A worker's code page with the sequences made into it, and what runs them.
struct sequence_runner {
    code_page page;
    code_guard guard;
    int offsets[sequence_batch];  // where each sequence's bytes start in the page
    code_sequence* sequences;     // sequence_batch of them
    sequence_frame* frame;
};

// Maps the page (read-write) and the runner's room, and guards the calling
// thread's traps with it; false where the system refuses either.
bool make_sequence_runner(sequence_runner& runner);

// Writes `count` sequences (at most sequence_batch), made beforehand into
// runner.sequences, into the page, and makes it execute-read; false where
// the system refused a change of protection.
bool load_sequences(sequence_runner& runner, int count);

// Runs sequence `which` of the page once from `snapshot` into `end`:
// masked, the scratch copied, a trap noted with the body instruction it hit.
void run_sequence(sequence_runner& runner, int which, const sequence_state& snapshot, sequence_end& end);

// The runs the check has made in the process, for its benchmark.
unsigned long long count_sequence_runs();

// The end state's words kept past `count` (the family's) cleared and the
// rest masked by the sequence's `compared`.
void mask_sequence_end(const code_sequence& sequence, int count, sequence_end& end);
