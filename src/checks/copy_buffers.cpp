#include "checks/copy_buffers.h"

#include <cstdint>
#include <cstdlib>

#include "placement/processor_set.h"
#include "stretch/copy_way.h"
#include "units/unit_caches.h"

namespace {

// A level's size as told, or by default where the system tells nothing of it.
copy_level take_level(int level, const cache_level_facts& told, long long default_bytes, int default_sharers)
{
    if (told.bytes > 0)
        return {.level = level,
                .cache_bytes = told.bytes,
                .told = true,
                .sharers = told.sharers > 0 ? told.sharers : 1,
                .buffer_bytes = 0};
    return {.level = level, .cache_bytes = default_bytes, .told = false, .sharers = default_sharers, .buffer_bytes = 0};
}

}  // namespace

copy_levels size_copy_levels(const processor_caches& caches, int last_sharers, int set_count, int workers_here)
{
    const bool told_any = caches.first.bytes > 0 || caches.second.bytes > 0 || caches.last.bytes > 0;
    copy_levels sizes = {};
    sizes.levels[sizes.count++] = take_level(1, caches.first, default_first_bytes, 1);
    sizes.levels[sizes.count++] = take_level(2, caches.second, default_second_bytes, 1);
    if (caches.last.level > 2 && caches.last.bytes > 0)
        sizes.levels[sizes.count++] = take_level(caches.last.level, caches.last, 0, 1);
    else if (!told_any)
        sizes.levels[sizes.count++] = take_level(3, {}, default_last_bytes, set_count > 0 ? set_count : 1);
    // The last level's room goes to the set's processors that share it,
    // where the system tells which they are.
    copy_level& last = sizes.levels[sizes.count - 1];
    if (last.told && last.level == caches.last.level && last_sharers > 0)
        last.sharers = last_sharers;
    const long long workers = workers_here > 0 ? workers_here : 1;
    for (int i = 0; i < sizes.count; ++i) {
        copy_level& level = sizes.levels[i];
        // The pair takes half the worker's share, so that both stay in the
        // cache beside what else it holds: taking the whole share, each
        // level's copies ran at the next level's speed (bench/copy_rate).
        const long long share = level.cache_bytes / level.sharers / workers / 4;
        const long long block = copy_block_bytes;
        level.buffer_bytes = share < block ? block : share / block * block;
    }
    return sizes;
}

told_caches choose_told_caches(const processor_caches& system, const processor_caches& itself)
{
    const auto tells = [](const processor_caches& c) {
        return c.first.bytes > 0 || c.second.bytes > 0 || c.last.bytes > 0;
    };
    if (tells(system) || !tells(itself))
        return {system, cache_source};
    return {itself, "CPUID"};
}

static copy_room* rooms = nullptr;
static int room_count = 0;

// The caches the processor at `position` tells of itself, asked on it: the
// cores of a hybrid part have caches of their own kind. The launching
// thread is bound there to ask; every worker binds itself as it starts.
static processor_caches read_caches_on(const processor_places& set, int position)
{
    if (set.count > 0)
        pin_thread(set.places[position].processor);
    return read_unit_caches();
}

// The sizes at the set's processor at `position`, for `here` workers bound
// to it.
static copy_levels size_position(const processor_places& set, int position, int here)
{
    const processor_caches system =
        set.count > 0 ? read_processor_caches(set.places[position].processor) : processor_caches{};
    const bool system_tells = system.first.bytes > 0 || system.second.bytes > 0 || system.last.bytes > 0;
    const told_caches told =
        choose_told_caches(system, system_tells ? processor_caches{} : read_caches_on(set, position));
    int last_sharers = 0;
    for (int i = 0; set.count > 0 && set.places[position].cache >= 0 && i < set.count; ++i)
        last_sharers += set.places[i].cache == set.places[position].cache;
    copy_levels sizes =
        size_copy_levels(told.caches, last_sharers, set.count > 0 ? set.count : count_processors(), here);
    sizes.source = told.source;
    return sizes;
}

bool make_copy_rooms(int workers, bool each, long long* bytes)
{
    const processor_places set = find_processor_places();
    // Worker w is bound to the set's position w mod its count; under --each
    // the one worker is on each in turn, and has a room at each.
    const int positions = set.count > 0 ? set.count : 1;
    if (each)
        workers = positions;
    const int used = workers < positions ? workers : positions;
    auto* sizes = static_cast<copy_levels*>(std::calloc(static_cast<size_t>(used), sizeof(copy_levels)));
    rooms = static_cast<copy_room*>(std::calloc(static_cast<size_t>(workers), sizeof(copy_room)));
    *bytes = 0;
    bool made = sizes && rooms;
    for (int p = 0; made && p < used; ++p)
        sizes[p] = size_position(set, p,
                                 each            ? 1
                                 : set.count > 0 ? workers / positions + (p < workers % positions)
                                                 : workers);
    for (int w = 0; made && w < workers; ++w)
        for (int i = 0; i < sizes[w % positions].count; ++i)
            *bytes += 2 * (sizes[w % positions].levels[i].buffer_bytes + copy_slack_bytes);
    for (int w = 0; made && w < workers; ++w) {
        copy_room& room = rooms[w];
        room.sizes = sizes[w % positions];
        long long total = 64;
        for (int i = 0; i < room.sizes.count; ++i)
            total += 2 * (room.sizes.levels[i].buffer_bytes + copy_slack_bytes);
        // They last the run; one block a worker, its buffers 64-byte aligned in it.
        auto* block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(total)));
        made = block != nullptr;
        if (!made)
            break;
        unsigned char* at = block + (64 - reinterpret_cast<std::uintptr_t>(block) % 64) % 64;
        for (int i = 0; i < room.sizes.count; ++i) {
            room.near[i] = at;
            room.far[i] = at + room.sizes.levels[i].buffer_bytes + copy_slack_bytes;
            at = room.far[i] + room.sizes.levels[i].buffer_bytes + copy_slack_bytes;
        }
        room.block = block;
    }
    std::free(sizes);
    if (made) {
        room_count = workers;
        return true;
    }
    for (int w = 0; rooms && w < workers; ++w)
        std::free(rooms[w].block);
    std::free(rooms);
    rooms = nullptr;
    return false;
}

const copy_room* find_copy_room(int number)
{
    return number >= 0 && number < room_count ? &rooms[number] : nullptr;
}
