// The checks of the processor's other units, one row each: the scalar
// integer unit (scalar), the scalar and x87 floating point (fpu) and the
// conversions (convert). A turn runs one round of the next group of the
// family's table (units/instruction_groups.h) that the processor has,
// whose results are checked exactly; a group whose values no construction
// makes exact (the x87 transcendentals) is checked against the values its
// processor model gave at the launch (checks/agreed_vote.h). The crypto
// check (checks/crypto_check.h) runs its rounds the same way.
#pragma once

#include <atomic>

#include "checks/check_row.h"
#include "units/instruction_groups.h"

// How long a turn of these checks lasts, in rounds one after another: long
// enough beside a stretch for the loop to give them their share.
constexpr long long group_turn_ns = 50000;

// A worker's state for one check's groups: the room of its rounds (its own
// where the heap has none), where their operands come from, and the next
// group and agreed value.
struct group_state {
    round_room* room;
    round_room own_room;
    std::uint64_t seed;
    int next_group;
    int next_value;
    // The turn's last failure, for its retests: the group (-1: none), and
    // the seed of its round or the first input of its agreed slice (-1: a round).
    int failed_group;
    std::uint64_t failed_seed;
    int failed_value;
};

// Why the check cannot run: the processor (or the build) has none of its groups.
const char* refuse_groups(group_check check, const check_launch& launch);

// Chooses the check's groups the processor has; makes each model's agreed
// values, bound to its processors in turn.
bool plan_groups(group_check check, const check_launch& launch);

void start_groups(void* state, check_worker& worker);

// One round of the check's next group, and of its agreed values where it
// has them; `lead` begins its findings' lines ("scalar, "). Returns the
// group it took.
const instruction_group& take_group_round(group_check check, group_state& state, check_worker& worker, const char* lead,
                                          const record_part* part);

// The turn's last failed round or agreed slice again, with the same values,
// where the worker is: 1 where it failed again, 0 where it held, -1 where
// the turn failed none (a fault the launch found, told in it).
int retest_group_failure(group_check check, group_state& state);

// The check's groups and their rounds, for its part of the record.
void append_groups(group_check check, line_buffer& line);
