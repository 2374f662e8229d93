// A check: what a worker verifies beside its load (the lanes of a kind, the
// lines it shares, the copies, another unit's groups of instructions, the
// crypto chains), each one module and one row of the checks' table
// (checks/check_table.h). The row holds all that is the check's: its name
// and what the usage and the manual page say of it, what the launch asks
// and plans, what state the worker's loop (worker/load_worker.cpp) keeps
// for it and when it takes a turn, and its part of the record; the loop
// names no check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "report/finding.h"
#include "report/record_layout.h"
#include "run/processor_tally.h"
#include "run/run_tally.h"
#include "units/vector_unit.h"

// What the launch has settled when it plans the checks.
struct check_launch {
    const vector_unit* unit;  // the full unit; null for the default chain
    vector_facts facts;       // what the processor and the system say
    int workers;
    bool each;           // --each: one worker, on each processor in turn
    int set_count;       // the processors of the set, where the system tells them; 0: it does not
    unsigned kinds;      // the kinds of lanes asked for, bit k for kind k
    std::uint64_t seed;  // the run's (--seed's), which the checks that all workers share start from
};

// Where a check's findings lead: the processor the last one blames, which
// the loop retests it on.
struct check_failure {
    bool found;           // a check failed in this turn
    processor_number on;  // the processor its finding blames
};

// A worker as its checks see it, for a turn.
struct check_worker {
    int number;             // the worker's, from 0, in the order of binding where there is a plan
    worker_tally* tally;    // its counts; null where it has none
    report_pacing pacing;   // of its wrong-result lines
    long long until_ns;     // a window's turn: when it ends, on read_clock_ns's clock
    void* scratch;          // most_value_bytes of the worker's, 64-byte aligned, for a turn's own use
    std::uint64_t seed;     // where its checks' values start from: the run's seed and its number
    int check;              // the row of the checks' table whose turn it is
    check_failure failure;  // what the turn found, set by the one path of a finding
    // The one path of a finding (run/finding_report.h), which the loop
    // takes after measuring the processor's clock where it must.
    void (*report)(check_worker& worker, finding& found, const record_part* part);
    void* loop;  // what runs the worker, for its report
};

// Counts `checks` checks of the worker's turn's check (its row,
// worker.check) made on `on`: in the worker's tally, with one store, and
// in the processor's, so that every check is counted by its row in both.
inline void count_worker_checks(check_worker& worker, processor_number on, unsigned long long checks)
{
    count_processor_checks(on, worker.check, checks);
    if (worker.tally != nullptr && worker.check >= 0 && worker.check < most_checks)
        add_own_word(*worker.tally, offsetof(worker_counts, checks_by_check), static_cast<long long>(checks),
                     worker.check);
}

// When the loop gives a check its turn.
enum turn_timing : int {
    turn_each_round,  // one turn every round of the loop: the arithmetic, whose time the others share
    turn_by_share,    // a turn wherever its time so far is behind `share` of the worker's
    turn_in_window,   // turns in the window that opens every period for all workers at once, `share` of it
};

// Each field is by name in the rows; one a row does not name is none.
struct check_row {
    const char* name = nullptr;  // as --kinds takes it
    // What it checks, as --help lists it after its name, and what one of
    // its checks is, as the counts count them: "a copied buffer". The
    // manual page and the README say the same, which a test holds them to.
    const char* help = nullptr;
    const char* one_check = nullptr;
    value_kind lanes = kind_count;  // the kind of lanes it checks, which the vector unit must run; kind_count: none
    bool pinned = false;            // its workers are bound as --pin binds them, where it sized what they share
    // Why it cannot run as the launch settled it, after "vecload: --kinds
    // coherence " in the refusal ("needs the processors ..."), or null
    // where it can.
    const char* (*refuse)(const check_launch& launch) = nullptr;
    // Plans it once at the launch, before any worker starts (its lines, its
    // buffers); false after telling the user why it cannot be had. Null: nothing to plan.
    bool (*plan)(const check_launch& launch) = nullptr;
    // Starts what it runs beside the workers, as the run begins. Null: nothing.
    void (*begin)() = nullptr;
    // A worker's state for it, in the worker's memory: its size (64-byte
    // aligned) and how it starts.
    std::size_t state_bytes = 0;
    void (*start)(void* state, check_worker& worker) = nullptr;
    turn_timing timing = turn_each_round;
    double share = 0;  // of the worker's time, under turn_by_share; of the period's working time, under turn_in_window
    // One turn; under turn_in_window until worker.until_ns.
    void (*take_turn)(void* state, check_worker& worker) = nullptr;
    // After a turn in which a check failed: that check again, with the same
    // values, where the worker is (the loop binds it to the processor the
    // finding blames), counted nowhere and reported nowhere.
    // Returns 1 where it failed again, 0 where it held, -1 where the turn's
    // failure cannot be had again. Null: none of its failures can (what it
    // checked was others' as well as its own).
    int (*retest)(void* state, check_worker& worker) = nullptr;
    // Its part of the record, which keeps its wrong values.
    const record_part* part = nullptr;
};

// The most a worker's states take together, on its stack.
enum { most_check_state_bytes = 48 << 10 };
