// SSE4.2's CRC32 instruction (crc32_sse42.cpp).
#pragma once

#include "units/instruction_groups.h"

long long run_sse42_crc_round(round_room& room, round_fault* fault);
