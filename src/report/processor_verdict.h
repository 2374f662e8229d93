// Each processor's verdict over the run, from its counts alone: passed
// (checked, none failed), failed (a check failed there), or not screened (no
// check ran there, or it went offline during the run); and whether a
// failure came back when it was retested. Pure, so that tests can give it
// any count.
#pragma once

#include "report/processor_reading.h"

enum processor_verdict : int { verdict_passed, verdict_failed, verdict_not_screened };

// "passed", "failed", "not screened": as the record and the lines say them.
extern const char* const verdict_words[3];

processor_verdict judge_processor(const processor_count& count);

// Whether the system told the processor offline during the run.
bool went_offline(const processor_count& count);

// What the retests of a processor's failed checks found: none made (-1), none
// failed again (0: not reproduced, an upset), or some did (1).
int find_reproduction(const processor_count& count);

// Its retests of every check, made and failed again.
unsigned long long sum_retests(const processor_count& count);
unsigned long long sum_retests_failed(const processor_count& count);

// How long it was checked for, from its first check to its last, in ms; 0
// where it never was.
long long find_screened_ms(const processor_count& count);
