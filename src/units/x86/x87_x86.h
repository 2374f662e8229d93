// The x87 unit: its exact round, and the transcendentals that every
// processor of one model must give alike (x87_x86.cpp).
#pragma once

#include "units/instruction_groups.h"

long long run_x87_round(round_room& room, round_fault* fault);
extern const agreed_values x87_transcendentals;
