// The scalar fused multiply-add, fmadd (fused_arm64.cpp).
#pragma once

#include "units/instruction_groups.h"

long long run_fmadd_round(round_room& room, round_fault* fault);
