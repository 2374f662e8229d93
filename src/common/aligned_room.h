// Arrays of counters that each start on a cache line, from the C library
// (vecload needs no C++ runtime library to load).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>

// `count` value-initialised T in room from calloc, the first one aligned to
// alignof(T); null where there is no room. Never freed: they last the run.
template <typename T> T* make_aligned_array(size_t count)
{
    // One spare T's room, to start them on their alignment.
    void* room = std::calloc(count + 1, sizeof(T));
    if (!room)
        return nullptr;
    const std::uintptr_t past = reinterpret_cast<std::uintptr_t>(room) % alignof(T);
    T* first = reinterpret_cast<T*>(static_cast<char*>(room) + (past == 0 ? 0 : alignof(T) - past));
    for (size_t i = 0; i < count; ++i)
        new (&first[i]) T();
    return first;
}
