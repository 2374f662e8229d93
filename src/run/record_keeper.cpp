#include "run/record_keeper.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "common/aligned_room.h"
#include "common/line_buffer.h"
#include "placement/processor_set.h"
#include "run/machine_watch.h"
#include "system/standard_error.h"

namespace {

// The record of this run, set up by begin_record.
struct {
    bool on;
    bool to_output;
    record_file file;
    record_facts facts;
    char* room;
    size_t size;
    long long started_ms;
    std::atomic<bool> written;
} record = {};

// The wrong values each part keeps, a ring each, in the order of the
// record's parts: made by begin_record, as a run without --record needs
// none (a static array of them, 132 KiB, was started at every launch and
// so resident in every run).
struct part_ring {
    kept_value kept[kept_part_values];
    std::atomic<bool> ready[kept_part_values];
    std::atomic<int> next;
    std::atomic<unsigned long long> not_kept;
};
part_ring* rings = nullptr;

// The ring of `part`; null where the record has no such part.
part_ring* find_ring(const record_part* part)
{
    for (int i = 0; i < record.facts.part_count && rings != nullptr; ++i)
        if (record.facts.parts[i].part == part)
            return &rings[i];
    return nullptr;
}

}  // namespace

record_problem begin_record(const char* path, const record_facts& facts, const char* const* check_names, int* error)
{
    record.to_output = std::strcmp(path, "-") == 0;
    *error = 0;
    if (!record.to_output) {
        const record_problem problem = open_record_file(path, &record.file);
        *error = record.file.error;
        if (problem != record_fine)
            return problem;
    }
    // Room for the longest record this run can have: every byte of the
    // command line escaped, every processor and every kept lane.
    size_t size = 4096 + sizeof facts.model * 6;
    for (int i = 0; i < facts.argc; ++i)
        size += 6 * std::strlen(facts.argv[i]) + 4;
    // Each processor's figures, its verdict and every check's failures, as
    // the record's layout measures them; each part's own fields take what
    // its sharing groups or levels need.
    size += size_record_processors(find_processor_places().count + 1, check_names) +
            640 * size_t{kept_part_values} * static_cast<size_t>(facts.part_count) +
            160 * size_t{most_watched_packages} + 512 * size_t{most_left_out} + 96 * size_t{most_checks} +
            (2048 + 96 * static_cast<size_t>(find_processor_places().count)) * static_cast<size_t>(facts.part_count);
    for (int i = 0; i < facts.part_count; ++i)
        size += facts.parts[i].part ? facts.parts[i].part->room : 0;
    rings = make_aligned_array<part_ring>(most_record_parts);
    record.room = static_cast<char*>(std::malloc(size));
    record.size = record.room ? size : 0;
    record.facts = facts;
    record.started_ms = read_clock_ms();
    record.on = true;
    return record_fine;
}

void revise_record(const record_facts& facts)
{
    record.facts = facts;
}

void keep_finding(const finding& found, const record_part* part)
{
    part_ring* ring = record.on ? find_ring(part) : nullptr;
    if (ring == nullptr)
        return;
    const long long elapsed = read_clock_ms() - record.started_ms;
    ring->not_kept.fetch_add(static_cast<unsigned long long>(found.count - found.noted), std::memory_order_relaxed);
    for (int i = 0; i < found.noted; ++i) {
        const int slot = ring->next.fetch_add(1, std::memory_order_relaxed);
        if (slot >= kept_part_values) {
            ring->next.store(kept_part_values, std::memory_order_relaxed);
            ring->not_kept.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        ring->kept[slot] = keep_value(found.head, found.values[i], elapsed);
        ring->ready[slot].store(true, std::memory_order_release);
    }
}

bool write_record(record_end end)
{
    // Once: the end of the run and a stop may come together.
    if (!record.on || record.written.exchange(true))
        return true;
    // The values kept so far, up to the first one still being written.
    for (int i = 0; i < record.facts.part_count && rings != nullptr; ++i) {
        int count = 0;
        while (count < kept_part_values && rings[i].ready[count].load(std::memory_order_acquire))
            ++count;
        end.parts[i] = {.kept = rings[i].kept,
                        .kept_count = count,
                        .not_kept = rings[i].not_kept.load(std::memory_order_relaxed),
                        .processors = nullptr,
                        .facts = nullptr};
    }
    const size_t length = record.room ? format_record(record.room, record.size, record.facts, end) : 0;
    if (length > 0 &&
        (record.to_output ? write_output(record.room, length) : finish_record_file(record.file, record.room, length)))
        return true;
    char room[320];
    line_buffer line = start_line(room, sizeof room);
    append(line, "vecload: the record could not be written to ");
    if (record.to_output)
        append(line, "standard output");
    else
        append_quoted(line, record.file.path);
    write_run_line(room, end_line(line));
    return false;
}
