// The scalar fused multiply-add, vfmadd231sd (fused_scalar_fma.cpp).
#pragma once

#include "units/instruction_groups.h"

long long run_fma_round(round_room& room, round_fault* fault);
