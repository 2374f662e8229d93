#include "checks/copy_check.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "checks/check_table.h"
#include "common/json_text.h"
#include "placement/processor_set.h"
#include "run/processor_tally.h"
#include "stretch/copy_way.h"
#include "system/standard_error.h"

namespace {

// The ways the unit copies by here, in its table's order, and the rooms'
// plan, as the record tells them; set at the launch and only read after.
copy_record plan = {};
bool each_planned = false;  // the rooms are the set's positions', for the one worker on each in turn

// What a worker keeps for the check: its room, its next round, and at each
// level the pattern and way of the round that last left it.
struct copy_state {
    const copy_room* room;
    int position;  // under --each, the set's position of its room
    int round;
    std::uint64_t seed;
    copy_pattern copied[most_copy_levels];
    int copied_way[most_copy_levels];
    bool filled[most_copy_levels];
    // The turn's failure, for its retests: its level (-1: none), the way
    // and the pattern due.
    int failed_level;
    int failed_way;
    copy_pattern failed_pattern;
};

// Each position's levels, for the record: room w is at the set's position
// w, and those after it wrap round the same positions again.
bool list_copy_sizes()
{
    const processor_places set = find_processor_places();
    const int positions = set.count > 0 ? set.count : 1;
    int count = 0;
    while (count < positions && find_copy_room(count))
        ++count;
    if (count == 0)
        return false;
    auto* sizes = static_cast<copy_levels*>(std::calloc(static_cast<std::size_t>(count), sizeof(copy_levels)));
    if (!sizes)
        return false;
    for (int p = 0; p < count; ++p)
        sizes[p] = find_copy_room(p)->sizes;
    plan.sizes = sizes;
    plan.size_count = count;
    return true;
}

bool plan_copy(const check_launch& launch)
{
    const unsigned ways = launch.unit ? find_usable_ways(*launch.unit, launch.facts) : 0;
    plan.way_count = 0;
    for (int way = 0; way < most_copy_ways; ++way)
        if ((ways & (1u << way)) != 0)
            plan.ways[plan.way_count++] = launch.unit->ways[way].way;
    each_planned = launch.each;
    if (plan.way_count == 0)
        return true;
    if (make_copy_rooms(launch.workers, launch.each, &plan.memory) && list_copy_sizes())
        return true;
    char room[160];
    line_buffer line = start_line(room, sizeof room);
    append(line, "vecload: there is no room for the buffers the copies take (");
    append_decimal(line, static_cast<unsigned long long>(plan.memory >> 10));
    append(line, " KiB)");
    end_line(line);
    tell_user(room);
    return false;
}

void start_copy(void* room, check_worker& worker)
{
    auto& state = *static_cast<copy_state*>(room);
    // The worker's room on its stack holds whatever was there: nothing is filled yet.
    state = {};
    state.room = each_planned ? nullptr : find_copy_room(worker.number);
    state.position = -1;
    state.seed = worker.seed;
    state.failed_level = -1;
}

// Under --each, the room at the processor the worker is on now; what it
// left in the room it was at before is no more its to check.
void follow_processor(copy_state& state, processor_number processor)
{
    const int position = find_processor_position(processor);
    if (position == state.position)
        return;
    state.position = position;
    state.room = find_copy_room(position);
    for (bool& filled : state.filled)
        filled = false;
}

// One round, at the next level and, once round every level, the next way:
// the buffer near the worker is checked against what the last round there
// left in it and filled anew in one pass, then copied by the way to the
// far buffer and back, so many times. A word wrong in the check names the
// last round's way: its copies or the rest since.
void take_copy_turn(void* room, check_worker& worker)
{
    auto& state = *static_cast<copy_state*>(room);
    state.failed_level = -1;
    if (each_planned)
        follow_processor(state, find_processor());
    if (state.room == nullptr || plan.way_count == 0)
        return;
    const copy_levels& sizes = state.room->sizes;
    const int level = state.round % sizes.count;
    const int way = state.round / sizes.count % plan.way_count;
    state.round = (state.round + 1) % (sizes.count * plan.way_count);
    const auto bytes = static_cast<std::size_t>(sizes.levels[level].buffer_bytes);
    const copy_pattern next = follow_copy_pattern(state.copied[level], state.seed);
    copy_fault fault = {};
    const long long wrong = run_copy_round(*plan.ways[way], state.room->near[level], state.room->far[level], bytes,
                                           state.filled[level] ? &state.copied[level] : nullptr, next, &fault);
    const processor_number processor = find_processor();
    // The bytes its copies moved, there and back, for the status line's rate.
    if (worker.tally)
        add_own_word(*worker.tally, offsetof(worker_counts, copied),
                     static_cast<long long>(2ULL * static_cast<unsigned long long>(count_copy_pairs(bytes)) * bytes));
    if (state.filled[level]) {
        count_worker_checks(worker, processor, 1);
        count_processor_copy(processor, static_cast<long long>(bytes), wrong > 0);
    }
    if (wrong > 0) {
        state.failed_level = level;
        state.failed_way = state.copied_way[level];
        state.failed_pattern = state.copied[level];
        finding found = describe_copy_fault(plan.ways[state.copied_way[level]]->name, sizes.levels[level].level, fault,
                                            wrong, processor);
        worker.report(worker, found, &copy_part);
    }
    state.copied[level] = next;
    state.copied_way[level] = way;
    state.filled[level] = true;
}

// The failed way again at its level with the pattern that came back wrong:
// a round that fills the buffer and copies it, then one that checks it.
int retest_copy(void* room, check_worker&)
{
    auto& state = *static_cast<copy_state*>(room);
    if (state.failed_level < 0 || state.room == nullptr)
        return -1;
    const int level = state.failed_level;
    const copy_way& way = *plan.ways[state.failed_way];
    const auto bytes = static_cast<std::size_t>(state.room->sizes.levels[level].buffer_bytes);
    copy_fault fault = {};
    const copy_pattern pattern = state.failed_pattern;
    run_copy_round(way, state.room->near[level], state.room->far[level], bytes, nullptr, pattern, &fault);
    const long long wrong =
        run_copy_round(way, state.room->near[level], state.room->far[level], bytes, &pattern, pattern, &fault);
    // What the buffer holds now, for the next round's check.
    state.copied[level] = pattern;
    state.copied_way[level] = state.failed_way;
    state.filled[level] = true;
    return wrong > 0 ? 1 : 0;
}

// Whether level `j` of position `q` is alike in every field the record
// writes to level `i` of position `p`.
bool is_same_level(const copy_record& facts, int p, int i, int q, int j)
{
    const copy_levels &a = facts.sizes[p], &b = facts.sizes[q];
    const copy_level &x = a.levels[i], &y = b.levels[j];
    const char* from_a = x.told ? a.source : "default";
    const char* from_b = y.told ? b.source : "default";
    return x.level == y.level && x.cache_bytes == y.cache_bytes && x.sharers == y.sharers &&
           x.buffer_bytes == y.buffer_bytes && std::strcmp(from_a, from_b) == 0;
}

// Whether level `i` of position `p` was written before it, as the levels
// are written: by their place in each position's levels, then by position.
bool is_level_written(const copy_record& facts, int p, int i)
{
    for (int j = 0; j <= i; ++j)
        for (int q = 0; q < (j < i ? facts.size_count : p); ++q)
            if (j < facts.sizes[q].count && is_same_level(facts, p, i, q, j))
                return true;
    return false;
}

// Each position's levels, level by level, those alike at several written
// once with the processors that have them (null where the system tells
// none): processors whose caches differ each have their own.
void append_copy_levels(line_buffer& line, const copy_record& facts, const processor_places& set)
{
    append(line, "[");
    bool listed = false;
    for (int i = 0; i < most_copy_levels; ++i)
        for (int p = 0; p < facts.size_count; ++p) {
            if (i >= facts.sizes[p].count || is_level_written(facts, p, i))
                continue;
            const copy_level& level = facts.sizes[p].levels[i];
            append(line, listed ? ",{\"level\":" : "{\"level\":");
            listed = true;
            append_count(line, level.level);
            append_key(line, "cache_bytes");
            append_decimal(line, static_cast<unsigned long long>(level.cache_bytes));
            append_key(line, "from");
            append_json_string(line, level.told ? facts.sizes[p].source : "default");
            append_key(line, "sharers");
            append_count(line, level.sharers);
            append_key(line, "buffer_bytes");
            append_decimal(line, static_cast<unsigned long long>(level.buffer_bytes));
            append_key(line, "processors");
            if (set.count == 0) {
                append(line, "null}");
                continue;
            }
            append(line, "[");
            for (int q = p, named = 0; q < facts.size_count && q < set.count; ++q)
                for (int j = 0; j < facts.sizes[q].count; ++j)
                    if (is_same_level(facts, p, i, q, j)) {
                        if (named++ > 0)
                            append(line, ",");
                        append_count(line, set.places[q].processor.number);
                        break;
                    }
            append(line, "]}");
        }
    append(line, "]");
}

// The ways, each level's buffers and what told their size, the memory they
// take, and what was checked.
void append_copy_part(line_buffer& line, const part_reading& reading)
{
    const copy_record& facts = *static_cast<const copy_record*>(reading.facts);
    append(line, "\"ways\":[");
    for (int i = 0; i < facts.way_count; ++i) {
        if (i > 0)
            append(line, ",");
        append_json_string(line, facts.ways[i]->name);
    }
    append(line, "]");
    append_key(line, "levels");
    append_copy_levels(line, facts, reading.processors->set);
    append_key(line, "memory_bytes");
    append_decimal(line, static_cast<unsigned long long>(facts.memory));
    const processor_reading& processors = *reading.processors;
    const processor_places& set = processors.set;
    unsigned long long checks = 0, bytes = 0;
    for (int i = 0; i <= set.count && processors.counts; ++i) {
        checks += read_checks_named(processors, i, copy_row.name);
        bytes += processors.counts[i].copy_bytes;
    }
    // Counted by processor: where the system tells none, nothing is.
    append_key(line, "checks");
    if (set.count > 0)
        append_decimal(line, checks);
    else
        append(line, "null");
    append_key(line, "bytes_checked");
    if (set.count > 0)
        append_decimal(line, bytes);
    else
        append(line, "null");
}

}  // namespace

const record_part copy_part = {"copy", append_copy_part, &plan};

// Half of the worker's time goes to the copies, round by round.
const check_row copy_row = {
    .name = "copy",
    .help = "buffers of each cache level's size, copied every way",
    .one_check = "a copied buffer",
    .pinned = true,
    .plan = plan_copy,
    .state_bytes = sizeof(copy_state),
    .start = start_copy,
    .timing = turn_by_share,
    .share = 0.5,
    .take_turn = take_copy_turn,
    .retest = retest_copy,
    .part = &copy_part,
};

finding describe_copy_fault(const char* way, int level, const copy_fault& fault, long long wrong_words,
                            processor_number processor)
{
    finding found = {};
    found.head.lead = "copy, ";
    found.head.kind = kind_count;
    found.head.before = processor;
    found.head.after = processor;
    found.head.blamed = processor;
    wrong_value value = {};
    value.form = value_word;
    value.found = fault.found;
    value.due = fault.due;
    add_field(value, {.key = "way", .before = "", .after = " way", .form = field_text, .text = way});
    add_field(value, {.key = "level", .before = "level ", .after = " buffer", .number = level});
    add_field(value, {.key = "offset", .before = "byte ", .number = fault.offset});
    add_field(value, {.key = "wrong_words",
                      .before = " (",
                      .after = wrong_words == 1 ? " word wrong)" : " words wrong)",
                      .number = wrong_words,
                      .attached = true});
    note_wrong_value(found, value);
    return found;
}
