// Standard error, written here alone: the lines that refuse a command line,
// the lines of a run (a wrong result, the summing-up), and on a terminal the
// status line, which this module blanks before any other line and draws
// again after it, so that no line mixes with it.
#pragma once

#include <cstddef>

// Keeps the status line from now on: standard error is a terminal. Called
// once, before any worker starts.
void keep_status_line();

// Whether the status line is kept.
bool keeps_status_line();

// A line about the command line or the launch, before the run, the newline
// included.
void tell_user(const char* line);

// A line of the run, newline included, written at once in one write, so that
// lines of several workers do not mix; the status line is blanked first and
// drawn again by the next redraw_status_line. Async-signal-safe.
void write_run_line(const char* line, size_t length);

// Draws `text` (no newline) as the status line, over the last one.
void draw_status_line(const char* text);

// Draws the last status line again where a run line has blanked it.
void redraw_status_line();
