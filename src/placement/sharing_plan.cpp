#include "placement/sharing_plan.h"

#include <cstdlib>

namespace {

// What a processor is part of at a distance: two processors with the same
// whole of it share a group there. Unknown where a part is -1.
struct part_key {
    int a, b;
    bool known;
};

bool is_same_part(const part_key& x, const part_key& y)
{
    return x.known && y.known && x.a == y.a && x.b == y.b;
}

// At each distance, the part whose members share a group, and the part that
// each member stands for (what its first processor is the first of).
part_key find_group_key(const processor_place& place, sharing_distance distance)
{
    switch (distance) {
    case distance_core:
        return {place.package, place.core, place.package >= 0 && place.core >= 0};
    case distance_cache:
        return {place.cache, 0, place.cache >= 0};
    case distance_package:
        return {place.package, 0, place.package >= 0};
    case distance_machine:
    case distance_count:
        break;
    }
    return {0, 0, true};
}

part_key find_member_key(const processor_place& place, sharing_distance distance)
{
    switch (distance) {
    case distance_core:
        return {place.processor.group, place.processor.number, true};
    case distance_cache:
        return find_group_key(place, distance_core);
    case distance_package:
        return find_group_key(place, distance_cache);
    case distance_machine:
    case distance_count:
        break;
    }
    return find_group_key(place, distance_package);
}

// Whether the processor at `position` stands for its member part at
// `distance`: the first processor of it, and of its parts at every distance
// below that the system tells.
bool stands_for_its_part(const processor_place* places, int position, sharing_distance distance)
{
    for (int below = distance_core; below <= distance; ++below) {
        const part_key own = find_member_key(places[position], static_cast<sharing_distance>(below));
        if (!own.known && below == distance)
            return false;
        if (!own.known)
            continue;
        for (int before = 0; before < position; ++before)
            if (is_same_part(own, find_member_key(places[before], static_cast<sharing_distance>(below))))
                return false;
    }
    return true;
}

}  // namespace

const char* name_sharing_distance(sharing_distance distance)
{
    static const char* const names[distance_count] = {"core", "cache", "package", "machine"};
    return names[distance];
}

int split_into_groups(const int* members, int size, sharing_distance distance, sharing_group* groups, int made,
                      int most)
{
    const int split = (size + most_group_members - 1) / most_group_members;
    for (int g = 0; g < split; ++g) {
        const int from = g * size / split, to = (g + 1) * size / split;
        if (made < most) {
            sharing_group& group = groups[made];
            group.distance = distance;
            group.count = to - from;
            for (int i = from; i < to; ++i)
                group.members[i - from] = members[i];
        }
        ++made;
    }
    return made;
}

int plan_sharing(const processor_place* places, int count, sharing_group* groups, int most)
{
    // vecload links no C++ runtime library: room from the C library.
    auto* placed = static_cast<bool*>(std::calloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(bool)));
    auto* members = static_cast<int*>(std::calloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(int)));
    int made = 0;
    for (int d = distance_core; d < distance_count && placed && members; ++d) {
        const auto distance = static_cast<sharing_distance>(d);
        for (int i = 0; i < count; ++i)
            placed[i] = false;
        // The parts of this distance in the order of their first member, the
        // members of each in the set's order.
        for (int first = 0; first < count; ++first) {
            const part_key key = find_group_key(places[first], distance);
            if (placed[first] || !key.known || !stands_for_its_part(places, first, distance))
                continue;
            int size = 0;
            for (int other = first; other < count; ++other)
                if (!placed[other] && is_same_part(key, find_group_key(places[other], distance)) &&
                    stands_for_its_part(places, other, distance)) {
                    members[size++] = other;
                    placed[other] = true;
                }
            if (size >= 2)
                made = split_into_groups(members, size, distance, groups, made, most);
        }
    }
    std::free(placed);
    std::free(members);
    return made < most ? made : most;
}

int seat_worker(const sharing_group* groups, int group_count, int positions, int workers, int worker,
                sharer_seat* seats, int* tables)
{
    const int laps = positions > 0 ? (workers + positions - 1) / positions : 0;
    *tables = laps * group_count;
    if (positions <= 0 || worker < 0 || worker >= workers)
        return 0;
    const int lap = worker / positions, position = worker % positions;
    int count = 0;
    for (int g = 0; g < group_count && count < distance_count; ++g) {
        const sharing_group& group = groups[g];
        int slot = -1, sharers = 0;
        for (int i = 0; i < group.count; ++i) {
            if (lap * positions + group.members[i] >= workers)
                continue;
            if (group.members[i] == position)
                slot = sharers;
            ++sharers;
        }
        if (slot >= 0 && sharers >= 2)
            seats[count++] = {lap * group_count + g, slot, sharers, group.distance};
    }
    return count;
}

void find_partners(const processor_place* places, int count, int position, int (&partners)[distance_count])
{
    for (int& partner : partners)
        partner = -1;
    const processor_place& own = places[position];
    for (int other = 0; other < count; ++other) {
        if (other == position)
            continue;
        const processor_place& place = places[other];
        // The nearest distance whose part the two share decides: a partner
        // of the core is one of the cache too, but no partner there.
        sharing_distance distance = distance_machine;
        if (!is_same_part(find_group_key(own, distance_package), find_group_key(place, distance_package)))
            distance = own.package >= 0 && place.package >= 0 ? distance_machine : distance_count;
        else if (is_same_part(find_group_key(own, distance_core), find_group_key(place, distance_core)))
            distance = distance_core;
        else if (is_same_part(find_group_key(own, distance_cache), find_group_key(place, distance_cache)))
            distance = distance_cache;
        else
            distance = own.cache >= 0 && place.cache >= 0 ? distance_package : distance_count;
        if (distance != distance_count && partners[distance] < 0)
            partners[distance] = other;
    }
}
