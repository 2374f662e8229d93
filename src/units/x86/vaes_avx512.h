// VAES on the AVX-512 unit (vaes_avx512.cpp).
#pragma once

#include "units/instruction_groups.h"

long long run_vaes_round(round_room& room, round_fault* fault);
