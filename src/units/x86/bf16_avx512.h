// AVX-512 BF16's conversion, vcvtneps2bf16 (bf16_avx512.cpp).
#pragma once

#include "units/instruction_groups.h"

long long run_bf16_round(round_room& room, round_fault* fault);
