// What --help prints: the options in short, the kinds among them from
// their table (stretch/value_kinds.h). The manual page tells more.
#pragma once

extern const char usage_text[];
