// ADX's two carry chains, adcx and adox (carry_adx.cpp).
#pragma once

#include "units/instruction_groups.h"

long long run_carry_chains_round(round_room& room, round_fault* fault);
