// VPCLMULQDQ on 256-bit registers (vpclmul_avx.cpp).
#pragma once

#include "units/instruction_groups.h"

long long run_vpclmul_round(round_room& room, round_fault* fault);
