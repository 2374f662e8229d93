/*
 * Loads a whole file, or a folder's names, as one zero-terminated text in a malloc block that
 * grows as it is filled and that the caller frees. Null means failure; an empty file or folder
 * gives an empty string.
 */
#include "system/linux/system_files_linux.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

char* read_whole_file(const char* path, void*)
{
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return nullptr;
    char* text = nullptr;
    size_t size = 0, capacity = 0;
    bool whole = false;
    for (;;) {
        // Room for the terminator and at least one byte more, as a read of 0 bytes would pass for
        // the end: 4095 bytes fill the first 4096, so it doubles to 8192.
        if (size + 1 >= capacity) {
            capacity = capacity ? 2 * capacity : 4096;
            char* larger = static_cast<char*>(std::realloc(text, capacity));
            if (!larger)
                break;
            text = larger;
        }
        const ssize_t got = read(file, text + size, capacity - size - 1);
        if (got <= 0) {
            whole = got == 0;
            break;
        }
        size += static_cast<size_t>(got);
    }
    close(file);
    if (!whole) {
        std::free(text);
        return nullptr;
    }
    text[size] = '\0';
    return text;
}

char* list_folder_names(const char* path, void*)
{
    DIR* folder = opendir(path);
    if (!folder)
        return nullptr;
    char* names = nullptr;
    size_t size = 0;
    bool whole = true;
    for (const dirent* entry = readdir(folder); entry; entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const size_t length = std::strlen(entry->d_name);
        // Two more for the newline and the terminator; size leaves out the latter, so the next
        // name overwrites it.
        char* larger = static_cast<char*>(std::realloc(names, size + length + 2));
        if (!larger) {
            whole = false;
            break;
        }
        names = larger;
        std::memcpy(names + size, entry->d_name, length);
        names[size + length] = '\n';
        size += length + 1;
        names[size] = '\0';
    }
    closedir(folder);
    // With no failure, null names mean that no entry was found.
    if (!whole || !names) {
        std::free(names);
        return whole ? static_cast<char*>(std::calloc(1, 1)) : nullptr;
    }
    return names;
}
