// Chains of dependent vector additions and of dependent multiplications on
// one register: what the processor's latencies alone allow, the yardstick for
// the worker's pass time.
#pragma once

// Each link of a chain is this many dependent instructions.
constexpr int chain_link = 8;

// Runs `links` links of dependent packed single-precision additions.
void run_add_chain(unsigned long long links);

// Runs `links` links of dependent packed single-precision multiplications.
void run_mul_chain(unsigned long long links);
