// The copy check's throughput: each way of each unit this machine runs, at
// each cache level as one worker alone on this processor sizes its
// buffers, in bytes moved per ns, its rounds (the check and refill, then
// the copies) beside the same copies alone, measured in pairs side by side,
// every comparison's pairs in turn.
// A ratio near 1 means the check costs the copies little.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "../paired_ratio.h"
#include "checks/copy_buffers.h"
#include "checks/copy_round.h"
#include "system/platform.h"
#include "units/vector_unit.h"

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

// One way at one level: its rounds and the same copies alone, on the
// level's room, which the other ways' comparisons share: each pair is
// readied by filling the room with what this way's last round left there
// (untimed), so that its next round checks what it is due.
struct way_at_level {
    const vector_unit* unit;
    const copy_way* way;
    copy_level level;
    copy_room_here* room;
    copy_pattern due;
    std::uint64_t seed = 1;
    bool wrong = false;
};

side_pair compare_way(const std::shared_ptr<way_at_level>& at)
{
    const auto bytes = static_cast<std::size_t>(at->level.buffer_bytes);
    const double moved = 2.0 * count_copy_pairs(bytes) * static_cast<double>(bytes);
    at->due = follow_copy_pattern({}, at->seed);
    const auto fill = [at, bytes] {
        run_copy_round(*at->way, at->room->near, at->room->far, bytes, nullptr, at->due, nullptr);
    };
    fill();
    const measured_side rounds = time_side(
        [at, bytes](unsigned long long count) {
            for (unsigned long long round = 0; round < count; ++round) {
                const copy_pattern next = follow_copy_pattern(at->due, at->seed);
                copy_fault fault = {};
                at->wrong |=
                    run_copy_round(*at->way, at->room->near, at->room->far, bytes, &at->due, next, &fault) != 0;
                at->due = next;
            }
        },
        moved);
    const measured_side copies = time_side(
        [at, bytes](unsigned long long count) {
            for (unsigned long long round = 0; round < count; ++round)
                run_copy_pairs(*at->way, at->room->near, at->room->far, bytes);
        },
        moved);
    return {rounds, copies, fill};
}

}  // namespace

int main()
{
    const unit_table table = find_unit_table();
    const vector_facts facts = read_vector_facts();
    const unsigned usable = find_usable_units(table, facts);
    const copy_levels sizes = size_copy_levels(read_processor_caches(find_processor()), 1, 1, 1);
    std::vector<std::unique_ptr<copy_room_here>> rooms;
    rooms.reserve(static_cast<std::size_t>(sizes.count));
    for (int i = 0; i < sizes.count; ++i)
        rooms.push_back(std::make_unique<copy_room_here>(static_cast<std::size_t>(sizes.levels[i].buffer_bytes)));
    std::vector<std::shared_ptr<way_at_level>> ways;
    std::vector<side_pair> comparisons;
    for (int u = table.count - 1; u >= 0; --u) {
        if ((usable & (1u << u)) == 0)
            continue;
        const vector_unit& unit = table.units[u];
        const unsigned usable_ways = find_usable_ways(unit, facts);
        for (int i = 0; i < sizes.count; ++i)
            for (int w = 0; w < most_copy_ways; ++w)
                if ((usable_ways & (1u << w)) != 0) {
                    ways.push_back(std::make_shared<way_at_level>(way_at_level{
                        &unit, unit.ways[w].way, sizes.levels[i], rooms[static_cast<std::size_t>(i)].get(), {}}));
                    comparisons.push_back(compare_way(ways.back()));
                }
    }
    // Twice the pairs of the arithmetic's ratios: a copy's side is noisier,
    // the more so where it reaches memory (streaming stores, the last level).
    const std::vector<paired_ratio> ratios = measure_paired_ratios(comparisons, 2 * ratio_pairs - 1);
    for (std::size_t c = 0; c < ways.size(); ++c) {
        const way_at_level& at = *ways[c];
        const side_pair& sides = comparisons[c];
        sides.prepare();
        const double rounds = sides.first();
        const double copies = sides.second();
        std::printf(
            "--full=%s copy, %s way, level %d (%s, %lld-byte buffers, %d copies a round): %.1f bytes per ns, "
            "copies alone %.1f\n",
            at.unit->name, at.way->name, at.level.level, at.level.told ? cache_source : "default",
            at.level.buffer_bytes, 2 * count_copy_pairs(static_cast<std::size_t>(at.level.buffer_bytes)), rounds,
            copies);
        print_paired_ratio("  round / copies alone ratio", ratios[c]);
        if (at.wrong)
            std::printf("  a check found a word wrong\n");
    }
}
