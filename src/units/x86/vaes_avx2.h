// VAES on 256-bit registers, with AVX2 and without AVX-512 (vaes_avx2.cpp).
#pragma once

#include "units/instruction_groups.h"

long long run_vaes256_round(round_room& room, round_fault* fault);
