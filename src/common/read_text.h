// How the system's readers take a file's text: through a callback, so that
// tests can hand them any machine's files.
#pragma once

// The text of a file in memory from malloc, for the caller to free, or null
// when it cannot be read.
using read_text = char* (*)(const char* path, void* context);

// The names in a folder, each ended by a newline, in memory from malloc for
// the caller to free, or null when it cannot be read.
using list_folder = char* (*)(const char* path, void* context);
