// A date and time in UTC from seconds since 1970, with no time zone data and
// nothing a signal handler may not use.
#pragma once

// RFC 3339 in UTC, "2026-12-24T18:53:21Z"; `text` holds 21 bytes.
void format_utc(long long seconds, char* text);
