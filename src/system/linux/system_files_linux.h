// The files and folders that the thin Linux files read through the pure
// functions' readers (sysfs, procfs, the cgroup's files).
#pragma once

// The whole of a file, in memory from malloc, or null.
char* read_whole_file(const char* path, void* unused);

// The names in a folder but "." and "..", a line each, from malloc, or null.
char* list_folder_names(const char* path, void* unused);
