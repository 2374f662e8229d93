// The checks' table: every check vecload has, one row each, in the order
// the workers take them in turn. --kinds chooses among its rows by name,
// and "all" is every row; the launch plans the rows chosen, and each worker
// runs them (worker/load_worker.h). Adding a check is its module, which
// defines its row, and one line here.
#pragma once

#include "checks/check_row.h"

// X(name, row): the lanes of each kind of arithmetic first (lanes_check),
// then the checks that run beside them: the shared lines (coherence_check),
// the copies (copy_check), the other units' groups of instructions
// (group_check: scalar, fpu, convert), the crypto instructions with the
// chains between workers (crypto_check) and the random instruction
// sequences compared across processors (sequence_check).
#define CHECK_ROWS(X)           \
    X(float, lanes_row_float)   \
    X(double, lanes_row_double) \
    X(int32, lanes_row_int32)   \
    X(int64, lanes_row_int64)   \
    X(coherence, coherence_row) \
    X(copy, copy_row)           \
    X(scalar, scalar_row)       \
    X(fpu, fpu_row)             \
    X(convert, convert_row)     \
    X(crypto, crypto_row)       \
    X(sequences, sequences_row)

// Each row, defined by its check's module, which includes this to give
// the row its declaration (and so its linkage).
#define CHECK_ROW_DECLARED(name, row) extern const check_row row;
CHECK_ROWS(CHECK_ROW_DECLARED)
#undef CHECK_ROW_DECLARED

#define CHECK_ENUMERATOR(name, row) check_##name,
enum check_id : int { CHECK_ROWS(CHECK_ENUMERATOR) check_count };
#undef CHECK_ENUMERATOR

// Every row, in order.
const check_row& find_check_row(int check);

// The row's place in the table; -1 for one not in it.
int find_check_index(const check_row& row);

// Each check is counted per processor by its row, and its part of the
// record is one of at most most_record_parts (one a check at most).
static_assert(int{check_count} <= int{most_checks},
              "more checks than the processors' counts hold: raise most_checks in report/processor_reading.h");
static_assert(int{most_checks} <= int{most_record_parts}, "the record's parts hold every check's");

// Every check, bit i for row i; and the checks of a run without --kinds.
constexpr unsigned all_checks = (1u << check_count) - 1;
constexpr unsigned default_checks = 1u << check_float;

// The kinds of lanes that the checks of `checks` (bit i for row i) check,
// bit k for kind k.
unsigned find_lane_kinds(unsigned checks);

// A share of each worker's time, in hundredths of a percent: 10000 is all
// of it.
constexpr int whole_share = 10000;

// What is wrong with --kinds' list, where something is.
enum list_problem : int {
    list_fine,
    list_unknown,          // nothing, an empty item or a name it does not know
    list_share_malformed,  // a share that is no percentage above 0 and at most 100 (crypto=40%)
    list_share_of_lanes,   // a share given a kind of lanes, which take the rest of each worker's time
    list_share_in_window,  // a share given a check whose turns are in the window all workers share
    list_share_of_all,     // a share given "all"
};

// --kinds' comma-separated LIST as read: the checks by their rows' names or
// "all", each by-share check's name with its share after "=" if it is given
// one ("crypto=40%", "scalar=12.5%": a percentage with at most two
// decimals).
struct check_list {
    unsigned checks;          // bit i for row i
    unsigned named;           // those named themselves, not only by "all"
    int shares[most_checks];  // each row's share asked, in hundredths of a percent; 0: its own
    list_problem problem;     // list_fine where it is all read
    const char* item;         // the item it refuses, not ended: item_length long
    int item_length;
    int check;  // that item's row; -1: none
};
check_list read_check_list(const char* text);

// Each row's share of every worker's time in a run of `checks` (bit i for
// row i), in hundredths of a percent, into `shares` (check_count): the
// share asked (`asked`, by row, 0 where none) of a check that takes its
// turns by share, else its row's own; the window's of a check whose turns
// are in it; 0 for the lanes, which take the rest, and the checks not in
// `checks`. Returns their sum, which the lanes need to be at most
// whole_share.
int settle_check_shares(unsigned checks, const int* asked, int* shares);

// A row's own share, in hundredths of a percent; 0 for the lanes.
int find_row_share(const check_row& row);

// A share in hundredths of a percent as the refusals write it: "40 %",
// "12.5 %", "12.25 %".
void append_share(line_buffer& line, int hundredths);

// Every check's part of the record, each once, in the table's order, into
// `parts` (check_count at most, which most_record_parts holds), each with
// whether a check of `checks` that keeps it runs; returns how many.
int list_record_parts(unsigned checks, run_part* parts);

// The names of `checks`, in the table's order: "float, double and copy";
// nothing for none.
void append_check_names(line_buffer& line, unsigned checks);
