// Half precision by fcvt, both ways (half_arm64.cpp).
#pragma once

#include "units/instruction_groups.h"

long long run_fcvt_half_round(round_room& room, round_fault* fault);
