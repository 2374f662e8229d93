// The divider on twice the word, and adc's carry chain (wide_divide_x86.cpp).
#pragma once

#include "units/instruction_groups.h"

long long run_wide_divide_round(round_room& room, round_fault* fault);
