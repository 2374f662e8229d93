// F16C's conversions, vcvtph2ps and vcvtps2ph (half_f16c.cpp).
#pragma once

#include "units/instruction_groups.h"

long long run_f16c_round(round_room& room, round_fault* fault);
