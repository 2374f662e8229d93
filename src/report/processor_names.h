// A processor's name as an operator acts on it: the system's number, with
// the package and core that it sits in where the system tells them, e.g.
// "processor 13 (package 0, core 6)". Async-signal-safe.
#pragma once

#include "common/line_buffer.h"
#include "report/processor_reading.h"

// "processor 13 (package 0, core 6)", "processor 3 of group 1 (package 1,
// core 2)" where the machine has several groups, "processor 5" where `set`
// does not tell where it sits, and "an unknown processor".
void append_processor_name(line_buffer& line, processor_number processor, const processor_places& set);

// The same without the word "processor", for lists: "13 (package 0, core 6)".
void append_processor_number(line_buffer& line, processor_number processor, const processor_places& set);

// The position of `processor` in `set`, or -1 where it is not there.
int find_in_processor_places(const processor_places& set, processor_number processor);
