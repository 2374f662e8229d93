// The CRC32C instructions, crc32cb and crc32cw (crc32_arm64.cpp).
#pragma once

#include "units/instruction_groups.h"

long long run_crc32c_round(round_room& room, round_fault* fault);
