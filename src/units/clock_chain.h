// The chain that measures a processor's clock: dependent integer additions
// of one register to another, one cycle each on x86 and 64-bit ARM, so that
// additions per second is the clock. Register to register, not an immediate,
// which a renamer may fold. Each family's file (units/<family>/) writes it.
#pragma once

// Additions of one chain in a call of run_clock_chain.
enum { clock_chain_additions = 1 << 16 };

// Runs the chain; false where this family cannot know its cycle count (the
// portable build), which then gives no clock.
bool run_clock_chain();
