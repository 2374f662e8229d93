// What --help prints: the options in short, and the checks among them, one
// line each, from their rows (checks/check_table.h). The manual page tells
// more.
#pragma once

#include "common/line_buffer.h"

// Room for the usage, which a test holds it to.
enum { usage_size = 4096 };

// The usage, every line of it ended, within 80 columns.
void append_usage(line_buffer& line);
