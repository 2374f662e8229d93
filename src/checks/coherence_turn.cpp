/*
 * Decides once, before the workers run, which of them sit at which shared cache lines, and then
 * hands each its seats there. plan_coherence has two layouts: without --each, tables numbered by
 * seat_worker from the groups; under --each, a grid of one table for each position and distance.
 * The seat functions rebuild a caller's place from the static plan and return sharers by value
 * that point into the planned lines, so the plan must be complete before any of them is called,
 * and it has no lock.
 */
#include "checks/coherence_turn.h"

#include "common/aligned_room.h"
#include "placement/processor_set.h"

namespace {

// The lines of each lap's groups, and the set's position of each of their
// sharers, made before any worker starts and only read after.
struct coherence_table {
    // Null under --each where the processor has no partner at that distance; the seat functions
    // skip such a table.
    coherence_lines* lines;
    // Indexed by slot, so the owner slot of a wrong value leads to its processor.
    int positions[most_sharers];
};

struct {
    sharing_group* groups;
    int group_count;
    int positions;  // the set's count
    int workers;
    coherence_table* tables;
    int table_count;
    bool each;  // tables[position * distance_count + d]: the processor on test and its partner at d
} plan = {};
// Filled only without --each; under --each the pairs in plan.groups are told as they are.
sharing_groups told_groups = {nullptr, 0};

// Under --each: a table for each processor and distance it has a partner
// at, the processor's slot 0 and the partner's 1.
bool plan_each_coherence(const processor_places& set)
{
    // A full grid, gaps included, so that a table is found by arithmetic alone: position 2 at
    // distance 1 is table 2 * distance_count + 1.
    const int tables = set.count * distance_count;
    auto* made = make_aligned_array<coherence_table>(static_cast<size_t>(tables));
    auto* lines = make_aligned_array<coherence_lines>(static_cast<size_t>(tables));
    // The pairs, as the record lists who shared at which distance.
    auto* groups = make_aligned_array<sharing_group>(static_cast<size_t>(tables));
    if (!made || !lines || !groups)
        return false;
    int pairs = 0;
    for (int position = 0; position < set.count; ++position) {
        int partners[distance_count];
        find_partners(set.places, set.count, position, partners);
        for (int d = 0; d < distance_count; ++d) {
            coherence_table& table = made[position * distance_count + d];
            table.positions[0] = position;
            table.positions[1] = partners[d];
            // A negative partner means none at this distance; the table stays in the grid without
            // lines, and no pair is listed for it.
            table.lines = partners[d] >= 0 ? &lines[position * distance_count + d] : nullptr;
            if (!table.lines)
                continue;
            clear_coherence_lines(*table.lines, 2);
            groups[pairs++] = {static_cast<sharing_distance>(d), {position, partners[d]}, 2};
        }
    }
    // Set only after every allocation has succeeded, so a failure above leaves the plan as it was.
    plan = {};
    plan.groups = groups;
    plan.group_count = pairs;
    plan.positions = set.count;
    plan.workers = 1;
    plan.tables = made;
    plan.table_count = tables;
    plan.each = true;
    return true;
}

}  // namespace

bool plan_coherence(int workers, bool each)
{
    const processor_places set = find_processor_places();
    // Nothing to share is no failure: the plan stays empty, and the seat functions then give no
    // seats.
    if (set.count <= 0 || workers <= 0)
        return true;
    if (each)
        return plan_each_coherence(set);
    // At most a group a distance for each processor.
    const int most = set.count * distance_count;
    auto* groups = make_aligned_array<sharing_group>(static_cast<size_t>(most));
    if (!groups)
        return false;
    int count = plan_sharing(set.places, set.count, groups, most);
    // Where the system tells no distances, the set shares as one machine.
    if (count == 0 && set.count >= 2) {
        int* everyone = make_aligned_array<int>(static_cast<size_t>(set.count));
        if (!everyone)
            return false;
        for (int i = 0; i < set.count; ++i)
            everyone[i] = i;
        count = split_into_groups(everyone, set.count, distance_machine, groups, 0, most);
        // Keeps the loops below within the room of `groups`, whatever count comes back.
        count = count < most ? count : most;
    }
    sharer_seat seats[distance_count];
    int tables = 0;
    // Called here for the table count alone, which sizes the arrays; the seats of worker 0 are
    // found again in the loop below.
    seat_worker(groups, count, set.count, workers, 0, seats, &tables);
    // Asks for at least one, so that a null result means no room and not an empty plan.
    auto* made = make_aligned_array<coherence_table>(static_cast<size_t>(tables > 0 ? tables : 1));
    auto* lines = make_aligned_array<coherence_lines>(static_cast<size_t>(tables > 0 ? tables : 1));
    if (!made || !lines)
        return false;
    for (int t = 0; t < tables; ++t) {
        made[t].lines = &lines[t];
        // The 2 only stands until the seats below give the real number of sharers; clearing sets
        // all most_sharers slots and boxes in either case, so the later change needs no second
        // clearing.
        clear_coherence_lines(lines[t], 2);
    }
    // Each table's sharers, as the seats number them.
    for (int worker = 0; worker < workers; ++worker) {
        const int seated = seat_worker(groups, count, set.count, workers, worker, seats, &tables);
        for (int i = 0; i < seated; ++i) {
            coherence_table& table = made[seats[i].table];
            // Workers past the set's count wrap round: with 4 processors, workers 1 and 5 are both
            // at position 1.
            table.positions[seats[i].slot] = worker % set.count;
            table.lines->sharers = seats[i].sharers;
        }
    }
    plan = {.groups = groups,
            .group_count = count,
            .positions = set.count,
            .workers = workers,
            .tables = made,
            .table_count = tables,
            .each = false};
    // The groups as the record tells them: those of the first lap with two
    // workers or more, and only the members that have one.
    auto* told = make_aligned_array<sharing_group>(static_cast<size_t>(count > 0 ? count : 1));
    if (!told)
        return false;
    int kept = 0;
    for (int g = 0; g < count; ++g) {
        sharing_group group = groups[g];
        // Members are packed anew from the planned group: with 4 workers, members 0, 2 and 5
        // become 0 and 2, and the group is kept; with 2 workers only 0 is left, and it is dropped.
        group.count = 0;
        for (int i = 0; i < groups[g].count; ++i)
            if (groups[g].members[i] < workers)
                group.members[group.count++] = groups[g].members[i];
        if (group.count >= 2)
            told[kept++] = group;
    }
    told_groups = {told, kept};
    return true;
}

sharing_groups find_sharing_groups()
{
    return plan.each ? sharing_groups{plan.groups, plan.group_count} : told_groups;
}

coherence_seats take_coherence_seats(int worker)
{
    coherence_seats taken = {};
    if (!plan.tables || plan.each || worker < 0)
        return taken;
    sharer_seat seats[distance_count];
    int tables = 0;
    // The same arguments as in plan_coherence, so the table and slot numbers match the tables made
    // there.
    const int seated = seat_worker(plan.groups, plan.group_count, plan.positions, plan.workers, worker, seats, &tables);
    for (int i = 0; i < seated; ++i) {
        coherence_table& table = plan.tables[seats[i].table];
        // The new sharer expects its own slots as clear_coherence_lines left them, at round 0; a
        // seat taken again after rounds were run on those lines would count wrong values in its
        // first round.
        taken.sharers[i] = start_coherence_sharer(*table.lines, seats[i].slot);
        taken.positions[i] = table.positions;
        taken.distances[i] = seats[i].distance;
    }
    taken.count = seated;
    return taken;
}

coherence_seats take_each_seats(int position)
{
    coherence_seats taken = {};
    if (!plan.each || position < 0 || position >= plan.positions)
        return taken;
    for (int d = 0; d < distance_count; ++d) {
        coherence_table& table = plan.tables[position * distance_count + d];
        if (!table.lines)
            continue;
        // Seats are packed, so a seat's index is not its distance: with partners only at distances
        // 1 and 2, they are seats 0 and 1, and `distances` tells which is which.
        taken.sharers[taken.count] = start_coherence_sharer(*table.lines, 0);
        taken.positions[taken.count] = table.positions;
        taken.distances[taken.count] = static_cast<sharing_distance>(d);
        ++taken.count;
    }
    return taken;
}

partner_seat take_partner_seat(int position, sharing_distance distance)
{
    partner_seat taken = {};
    // Stays -1 with no seat, as 0 is a real position.
    taken.position = -1;
    if (!plan.each || position < 0 || position >= plan.positions)
        return taken;
    coherence_table& table = plan.tables[position * distance_count + distance];
    if (!table.lines)
        return taken;
    taken.seats.sharers[0] = start_coherence_sharer(*table.lines, 1);
    taken.seats.positions[0] = table.positions;
    taken.seats.distances[0] = distance;
    taken.seats.count = 1;
    taken.position = table.positions[1];
    return taken;
}

unsigned find_partner_distances()
{
    unsigned distances = 0;
    // The remainder gives back the distance from the grid's index: table 2 * distance_count + 1
    // sets bit 1. Without --each the loop never runs and the result is 0.
    for (int t = 0; plan.each && t < plan.table_count; ++t)
        if (plan.tables[t].lines)
            distances |= 1u << (t % distance_count);
    return distances;
}
