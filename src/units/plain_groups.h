// The families' plain groups, written in C++ alone: each instruction is
// whatever the compiler gives for the operation on this processor.
#pragma once

#include "units/instruction_groups.h"

long long run_plain_integer_round(round_room& room, round_fault* fault);
long long run_plain_fpu_round(round_room& room, round_fault* fault);
long long run_plain_convert_round(round_room& room, round_fault* fault);
