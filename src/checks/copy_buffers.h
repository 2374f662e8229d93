// The buffers the workers copy under --kinds copy: how large each is at each
// cache level, decided by a pure function from what the system tells of the
// caches, and each worker's buffers, made before any worker starts.
#pragma once

#include <cstddef>

#include "system/platform.h"

enum { most_copy_levels = 3 };

// Where the system tells nothing of a level: a first-level data cache of
// 32 KiB and a second level of 512 KiB a core, and a last level of 8 MiB
// that the whole set shares.
constexpr long long default_first_bytes = 32LL << 10, default_second_bytes = 512LL << 10,
                    default_last_bytes = 8LL << 20;

struct copy_level {
    int level;               // 1, 2, or the last level's number
    long long cache_bytes;   // the cache's size, as the system tells it or by default
    bool told;               // the system told it
    int sharers;             // the processors its room is split among
    long long buffer_bytes;  // each of a worker's two buffers there
};

struct copy_levels {
    copy_level levels[most_copy_levels];
    int count;
    const char* source;  // what told the levels told: "sysfs", "Windows" or "CPUID"
};

// The levels a worker copies at, from its processor's caches: a pair of
// buffers a level that together take half the worker's share of the cache
// (its size over the processors that share it and the workers bound to
// each), so that they stay in it beside what else it holds, in whole
// blocks, one block each at least. The last level, where the system tells
// which of the set's processors share it, is split among those
// (`last_sharers`, 0 where it is not told); where it tells no cache at all,
// the defaults, the last shared by the whole set of `set_count`.
copy_levels size_copy_levels(const processor_caches& caches, int last_sharers, int set_count, int workers_here);

// The caches of the set's processor at `position` as the system tells
// them, else as the processor itself does, and which told them.
struct told_caches {
    processor_caches caches;
    const char* source;
};
told_caches choose_told_caches(const processor_caches& system, const processor_caches& itself);

// A worker's two buffers at each of its levels, 64-byte aligned, each with
// copy_slack_bytes of room past it.
struct copy_room {
    copy_levels sizes;
    unsigned char* near[most_copy_levels];
    unsigned char* far[most_copy_levels];
    void* block;  // what holds them
};

// Makes the rooms of `workers` workers, bound as --pin binds them, before
// any starts; false where the memory could not be had. `bytes` is what they
// take together, asked for either way (0 where not even the plan had room).
// Each buffer has copy_slack_bytes past it, where a far buffer's shift lies.
// Under --each (`each`) the one worker has a room at each processor of the
// set, sized for it alone there. Where the system tells no caches, each
// processor's own are asked on it, the launching thread bound there.
bool make_copy_rooms(int workers, bool each, long long* bytes);

// Worker `number`'s room, or under --each the room at the set's position
// `number`; null where none was made.
const copy_room* find_copy_room(int number);
