// PMULL's carry-less products (pmull_arm64.cpp).
#pragma once

#include "units/instruction_groups.h"

long long run_pmull_round(round_room& room, round_fault* fault);
