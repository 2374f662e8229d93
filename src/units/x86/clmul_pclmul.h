// PCLMULQDQ's carry-less products (clmul_pclmul.cpp).
#pragma once

#include "units/instruction_groups.h"

long long run_pclmul_round(round_room& room, round_fault* fault);
