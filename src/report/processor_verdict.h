// Each processor's verdict over the run, from its counts alone: passed
// (checked, none failed), failed (a check failed there), not screened (no
// check ran there, or it went offline during the run), or unsettled (none
// failed, but a finding named it beside another processor and nothing
// told which of the two computed wrong); and whether a failure came back
// when it was retested. Pure, so that tests can give it any count.
#pragma once

#include "report/processor_reading.h"

enum processor_verdict : int { verdict_passed, verdict_failed, verdict_not_screened, verdict_unsettled, verdict_count };

// "passed", "failed", "not screened", "unsettled": as the record and the lines say them.
extern const char* const verdict_words[verdict_count];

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
