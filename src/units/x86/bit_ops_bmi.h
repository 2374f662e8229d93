// The bit instructions: popcnt, lzcnt, tzcnt, and BMI2's pdep, pext, mulx
// and shlx (bit_ops_bmi.cpp).
#pragma once

#include "units/instruction_groups.h"

long long run_bit_ops_round(round_room& room, round_fault* fault);
