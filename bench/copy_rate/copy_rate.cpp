// The copy check's throughput: each way of each unit this machine runs, at
// each cache level as one worker alone on this processor sizes its
// buffers, in bytes moved per ns, its rounds (the check and refill, then
// the copies) beside the same copies alone, measured in pairs side by side.
// A ratio near 1 means the check costs the copies little.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "../paired_ratio.h"
#include "system/platform.h"
#include "units/vector_unit.h"
#include "worker/copy_buffers.h"
#include "worker/copy_round.h"

namespace {

struct copy_room_here {
    explicit copy_room_here(std::size_t bytes) : room(2 * (bytes + copy_slack_bytes) + 64)
    {
        near = room.data() + (64 - reinterpret_cast<std::uintptr_t>(room.data()) % 64) % 64;
        far = near + bytes + copy_slack_bytes;
    }
    std::vector<unsigned char> room;
    unsigned char* near;
    unsigned char* far;
};

// One way at one level: the rounds beside the copies alone.
void print_way(const vector_unit& unit, const copy_way& way, const copy_level& level)
{
    const auto bytes = static_cast<std::size_t>(level.buffer_bytes);
    copy_room_here room(bytes);
    const double moved = 2.0 * count_copy_pairs(bytes) * static_cast<double>(bytes);
    std::uint64_t seed = 1;
    copy_pattern due = follow_copy_pattern({}, seed);
    run_copy_round(way, room.near, room.far, bytes, nullptr, due, nullptr);
    bool wrong = false;
    const measured_side rounds = time_side(
        [&](unsigned long long count) {
            for (unsigned long long round = 0; round < count; ++round) {
                const copy_pattern next = follow_copy_pattern(due, seed);
                copy_fault fault = {};
                wrong |= run_copy_round(way, room.near, room.far, bytes, &due, next, &fault) != 0;
                due = next;
            }
        },
        moved);
    const measured_side copies = time_side(
        [&](unsigned long long count) {
            for (unsigned long long round = 0; round < count; ++round)
                run_copy_pairs(way, room.near, room.far, bytes);
        },
        moved);
    const paired_ratio ratio = measure_paired_ratio(rounds, copies);
    std::printf(
        "--full=%s copy, %s way, level %d (%s, %lld-byte buffers, %d copies a round): %.1f bytes per ns, "
        "copies alone %.1f\n",
        unit.name, way.name, level.level, level.told ? cache_source : "default", level.buffer_bytes,
        2 * count_copy_pairs(bytes), rounds(), copies());
    print_paired_ratio("  round / copies alone ratio", ratio);
    if (wrong)
        std::printf("  a check found a word wrong\n");
}

}  // namespace

int main()
{
    const unit_table table = find_unit_table();
    const vector_facts facts = read_vector_facts();
    const unsigned usable = find_usable_units(table, facts);
    const copy_levels sizes = size_copy_levels(read_processor_caches(find_processor()), 1, 1, 1);
    for (int u = table.count - 1; u >= 0; --u) {
        if ((usable & (1u << u)) == 0)
            continue;
        const vector_unit& unit = table.units[u];
        const unsigned ways = find_usable_ways(unit, facts);
        for (int i = 0; i < sizes.count; ++i)
            for (int w = 0; w < most_copy_ways; ++w)
                if ((ways & (1u << w)) != 0)
                    print_way(unit, *unit.ways[w].way, sizes.levels[i]);
    }
}
