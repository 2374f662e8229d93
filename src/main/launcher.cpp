// The launch sequence: settle what the command line asks for, open the
// record, announce the processor and worker counts, start all workers but
// one, and make the main thread the last one.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/line_buffer.h"
#include "main/arguments.h"
#include "main/launch_plan.h"
#include "main/usage_text.h"
#include "placement/worker_binding.h"
#include "report/standard_error.h"
#include "run/record_keeper.h"
#include "run/run_watch.h"
#include "system/platform.h"
#include "worker/coherence_turn.h"
#include "worker/copy_buffers.h"
#include "worker/load_worker.h"

static bool start_thread(const thread_start& worker)
{
    return start_detached(worker);
}

// Exactly --help, -h or --version as the first argument: answered on
// standard output, and the program ends without loading anything.
static bool answer_option(const char* argument)
{
    if (std::strcmp(argument, "--version") == 0)
        std::printf("vecload %s\n", VECLOAD_VERSION);
    else if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0)
        std::fputs(usage_text, stdout);
    else
        return false;
    return true;
}

// What the record tells of the run as it starts.
static record_facts describe_run(const launch_plan& plan, int argc, const char* const* argv)
{
    const worker_stretch& stretch = plan.full.count > 0 ? *plan.full.stretches[0] : default_stretch;
    record_facts facts = {};
    facts.version = VECLOAD_VERSION;
    facts.argc = argc;
    facts.argv = argv;
    facts.start_utc = static_cast<long long>(std::time(nullptr));
    facts.full = plan.full.count > 0;
    facts.unit = stretch.title;
    facts.chains = stretch.chains;
    facts.lanes = stretch.lanes;
    facts.kinds = plan.full;
    facts.workers = plan.workers;
    facts.pinned = plan.pin || plan.each_ms > 0 || plan.coherence || plan.full.way_count > 0;
    facts.coherence = plan.coherence;
    facts.each_ms = plan.each_ms;
    facts.load_cpus = plan.load_on ? plan.load.total : 0;
    facts.model = read_processor_model();
    facts.name = read_machine_name();
    return facts;
}

// The groups that share lines, as the record lists them; they last the run.
static void describe_sharing(record_facts& facts)
{
    const sharing_groups groups = find_sharing_groups();
    static sharing_fact* told = nullptr;
    told = groups.count > 0
               ? static_cast<sharing_fact*>(std::calloc(static_cast<size_t>(groups.count), sizeof(sharing_fact)))
               : nullptr;
    if (!told)
        return;
    for (int g = 0; g < groups.count; ++g)
        told[g] = {name_sharing_distance(groups.groups[g].distance), groups.groups[g].members, groups.groups[g].count};
    facts.sharing = told;
    facts.sharing_count = groups.count;
}

// The copy check's buffers, made before anything starts, as the record
// tells them; or false after telling the user there is no room for them.
static bool make_copy_buffers(const launch_plan& plan, record_facts& facts)
{
    if (plan.full.way_count == 0)
        return true;
    long long bytes = 0;
    if (!make_copy_rooms(plan.workers, &bytes)) {
        char line[160];
        std::snprintf(line, sizeof line, "vecload: there is no room for the buffers the copies take (%lld KiB)\n",
                      bytes >> 10);
        tell_user(line);
        return false;
    }
    const copy_room& room = *find_copy_room(0);
    facts.copy = true;
    facts.copy_memory = bytes;
    facts.copy_source = room.sizes.source;
    facts.copy_level_count = room.sizes.count;
    for (int i = 0; i < room.sizes.count; ++i) {
        const copy_level& level = room.sizes.levels[i];
        facts.copy_levels[i] = {level.level, level.cache_bytes, level.told, level.sharers, level.buffer_bytes};
    }
    return true;
}

// Opens the record's file before anything starts, or tells the user why
// it cannot be written.
static bool begin_record_argument(const char* path, const record_facts& facts)
{
    const record_problem problem = begin_record(path, facts);
    if (problem == record_fine)
        return true;
    char shown[320];
    line_buffer line = start_line(shown, sizeof shown);
    append(line, "vecload: --record cannot write ");
    append_quoted(line, path);
    append(line, ": ");
    append(line, record_problem_texts[problem]);
    end_line(line);
    tell_user(shown);
    return false;
}

// The full unit's line: "Filling AVX-512: 30 chains of 16 lanes per
// worker", or with other kinds than float alone each kind's chains.
static void say_filling(const full_kinds& kinds)
{
    const worker_stretch& first = *kinds.stretches[0];
    if (kinds.count == 1 && first.kind == default_kind) {
        std::printf("Filling %s: %d chains of %d lanes per worker\n", first.title, first.chains, first.lanes);
        return;
    }
    std::printf("Filling %s: ", first.title);
    for (int i = 0; i < kinds.count; ++i)
        std::printf("%s%s %d chains of %d lanes", i > 0 ? "; " : "", kind_table[kinds.stretches[i]->kind].name,
                    kinds.stretches[i]->chains, kinds.stretches[i]->lanes);
    std::printf("%s per worker\n", kinds.count > 1 ? ", in turn," : "");
}

// The arithmetic of a check, the mean over the turns: each worker takes
// them in order, so that every kind makes as many checks as the others.
static double count_mean_check_ops(const full_kinds& kinds)
{
    if (kinds.count == 0)
        return count_check_ops(default_stretch);
    double sum = 0;
    for (int i = 0; i < kinds.count; ++i)
        sum += count_check_ops(*kinds.stretches[i]);
    return sum / kinds.count;
}

static bool has_integer_kind(const full_kinds& kinds)
{
    for (int i = 0; i < kinds.count; ++i)
        if (find_kind_traits(kinds.stretches[i]->kind).integer)
            return true;
    return false;
}

// Under --each with the check between processors: a partner thread for
// each distance the set has partners at.
static void start_partners()
{
    static const sharing_distance distances[distance_count] = {distance_core, distance_cache, distance_package,
                                                               distance_machine};
    // Read by each partner as it starts: they last the run.
    static thread_start partners[distance_count];
    const unsigned wanted = find_partner_distances();
    for (int d = 0; d < distance_count; ++d) {
        partners[d] = {munch_partner, const_cast<sharing_distance*>(&distances[d])};
        if ((wanted & (1u << d)) == 0 || start_thread(partners[d]))
            continue;
        char line[96];
        std::snprintf(line, sizeof line, "vecload: the partner at %s distance could not be started\n",
                      name_sharing_distance(distances[d]));
        tell_user(line);
    }
}

// The status for a command line that asks for what cannot be run.
enum { usage_status = 2 };

int main(int argc, char** argv)
{
    if (argc >= 2 && answer_option(argv[1]))
        return std::fflush(stdout) == 0 ? 0 : 1;

    launch_plan plan;
    if (!settle_launch(argc, argv, &plan))
        return usage_status;
    const bool full = plan.full.count > 0;
    if (plan.coherence && !plan_coherence(plan.workers, plan.each_ms > 0)) {
        tell_user("vecload: there is no room for the lines the workers share\n");
        return usage_status;
    }
    record_facts facts = describe_run(plan, argc, argv);
    describe_sharing(facts);
    if (!make_copy_buffers(plan, facts))
        return usage_status;
    if (plan.record && !begin_record_argument(plan.record, facts))
        return usage_status;

    install_stop_handlers();
    // Flushed line by line: the process never exits normally, so anything
    // left in a buffer on a pipe or in a file would never be seen.
    std::printf("%d cores detected\n", plan.processors);
    std::fflush(stdout);

    std::printf("Munching with %d threads, press Ctrl-C to stop\n", plan.workers);
    if (full)
        say_filling(plan.full);
    std::fflush(stdout);

    // Every worker runs the same entry; the full-unit one is told its
    // stretches. main never returns, so the threads may read this as they start.
    const thread_start worker = {full ? munch_full : munch_sse, full ? &plan.full : nullptr};

    // --each starts its worker on the first processor of the set.
    // The check between processors binds its workers as --pin does, so that
    // each shares its lines at the distances planned.
    // So does the copy check, whose buffers are sized to the caches there.
    if (plan.pin || plan.each_ms > 0 || plan.coherence || plan.full.way_count > 0)
        plan_worker_pins(plan.workers);
    run_plan run = {};
    run.workers = plan.workers;
    run.ops_per_check = count_mean_check_ops(plan.full);
    run.integer_ops = has_integer_kind(plan.full);
    run.duration_ms = plan.duration_ms;
    run.status_line = is_error_terminal();
    run.load_cpus = plan.load_on ? plan.load.total : 0;
    run.each_ms = plan.each_ms;
    run.record = plan.record != nullptr;
    run.coherence = plan.coherence;
    begin_run(run);
    // Every worker's periods start from here, so that the load steps up and
    // down on every processor at once.
    const long long epoch = read_clock_ns();
    if (plan.load_on)
        set_worker_load(plan.load.share, plan.period_ms * 1000000, epoch);
    set_coherence_schedule(plan.load_on ? plan.period_ms * 1000000 : default_period_ms * 1000000,
                           plan.load_on ? plan.load.share : 1, epoch);

    // The extra workers wait at the gate until all are started, and it is
    // opened whatever happened, before anything that could block.
    close_start_gate();
    int failed = 0;
    for (int started = 1; started < plan.workers; ++started)
        if (!start_thread(worker))
            ++failed;
    start_partners();
    open_start_gate();
    // A failed start does not stop the launch, but the load is then smaller
    // than announced, and the user must be told.
    if (failed > 0) {
        char line[96];
        std::snprintf(line, sizeof line, "vecload: %d of %d extra workers could not be started\n", failed,
                      plan.workers - 1);
        tell_user(line);
    }

    munch_and_watch(full ? &plan.full : nullptr);
}
