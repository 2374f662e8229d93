/*
 * Plans once which lines each worker shares with which others, then hands each worker its seats
 * from that plan. plan_coherence groups the set's processors, uses seat_worker to count the tables
 * and fill in their sharers, and stores the result in plan. take_coherence_seats later repeats the
 * same seat_worker call to find a worker's tables and slots. Nothing locks plan, so planning must
 * end before any worker starts.
 */
#include "worker/coherence_turn.h"

#include "common/aligned_room.h"
#include "placement/processor_set.h"

namespace {

// The lines of each lap's groups, and the set's position of each of their
// sharers, made before any worker starts and only read after.
struct coherence_table {
    coherence_lines* lines;
    int positions[most_sharers];
};

// Null tables mean no plan, which take_coherence_seats answers with no seats.
struct {
    sharing_group* groups;
    int group_count;
    int positions;  // the set's count
    int workers;
    coherence_table* tables;
    int table_count;
} plan = {};

// Where the system tells no distances, the set in groups as even as can be.
int group_as_one_machine(int count, sharing_group* groups, int most)
{
    // Rounded up, so that no group passes most_group_members: 10 processors at 4 to a group make 3
    // groups, of 3, 3 and 4.
    const int split = (count + most_group_members - 1) / most_group_members;
    int made = 0;
    for (int g = 0; g < split && made < most; ++g) {
        const int from = g * count / split, to = (g + 1) * count / split;
        // A lone processor has no other to share with, so a set of one yields no group.
        if (to - from < 2)
            continue;
        sharing_group& group = groups[made++];
        group.distance = distance_machine;
        group.count = to - from;
        for (int i = from; i < to; ++i)
            group.members[i - from] = i;
    }
    return made;
}

}  // namespace

bool plan_coherence(int workers)
{
    const processor_places set = find_processor_places();
    // Nothing to share is no failure: plan stays empty.
    if (set.count <= 0 || workers <= 0)
        return true;
    // At most a group a distance for each processor.
    const int most = set.count * distance_count;
    auto* groups = make_aligned_array<sharing_group>(static_cast<size_t>(most));
    if (!groups)
        return false;
    int count = plan_sharing(set.places, set.count, groups, most);
    if (count == 0)
        count = group_as_one_machine(set.count, groups, most);
    sharer_seat seats[distance_count];
    int tables = 0;
    // Only the number of tables is wanted here; worker 0's seats are not used.
    seat_worker(groups, count, set.count, workers, 0, seats, &tables);
    auto* made = make_aligned_array<coherence_table>(static_cast<size_t>(tables > 0 ? tables : 1));
    auto* lines = make_aligned_array<coherence_lines>(static_cast<size_t>(tables > 0 ? tables : 1));
    if (!made || !lines)
        return false;
    for (int t = 0; t < tables; ++t) {
        made[t].lines = &lines[t];
        clear_coherence_lines(lines[t], 2);
    }
    // Each table's sharers, as the seats number them.
    for (int worker = 0; worker < workers; ++worker) {
        const int seated = seat_worker(groups, count, set.count, workers, worker, seats, &tables);
        for (int i = 0; i < seated; ++i) {
            coherence_table& table = made[seats[i].table];
            // Workers beyond the set's count wrap round: with 8 processors, worker 9 is at
            // position 1.
            table.positions[seats[i].slot] = worker % set.count;
            table.lines->sharers = seats[i].sharers;
        }
    }
    // Stored only once everything is made, so a failure above leaves plan as it was.
    plan = {groups, count, set.count, workers, made, tables};
    return true;
}

sharing_groups find_sharing_groups()
{
    return {plan.groups, plan.group_count};
}

coherence_seats take_coherence_seats(int worker)
{
    coherence_seats taken = {};
    if (!plan.tables || worker < 0)
        return taken;
    sharer_seat seats[distance_count];
    int tables = 0;
    // The arguments must be those plan_coherence used, or the seats would not match the recorded
    // positions.
    const int seated = seat_worker(plan.groups, plan.group_count, plan.positions, plan.workers, worker, seats, &tables);
    for (int i = 0; i < seated; ++i) {
        coherence_table& table = plan.tables[seats[i].table];
        taken.sharers[i] = start_coherence_sharer(*table.lines, seats[i].slot);
        taken.positions[i] = table.positions;
        taken.distances[i] = seats[i].distance;
    }
    taken.count = seated;
    return taken;
}
