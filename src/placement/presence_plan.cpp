/*
 * Turns what the system tells of a processor into a presence, a log of its offline times, and a
 * decision on where its worker is bound. No function keeps state: note_presence takes the old log
 * and returns the new one.
 */
#include "placement/presence_plan.h"

#include <initializer_list>

presence judge_presence(const presence_facts& facts, bool held)
{
    // The first source that says 0 or 1 wins; any other value passes to the next.
    for (const int told : {facts.listed, facts.own, held ? facts.affine : -1})
        if (told == 0 || told == 1)
            return told == 1 ? presence_online : presence_offline;
    return presence_unknown;
}

presence_log note_presence(presence_log log, presence seen, long long now_ms)
{
    if (seen == presence_unknown || seen == log.last)
        return log;
    if (seen == presence_offline) {
        log.since_ms = now_ms;
        log.first_offline_ms = log.first_offline_ms > 0 ? log.first_offline_ms : now_ms;
        ++log.times;
    } else if (log.last == presence_offline) {
        // Offline at 1000 and back at 1300 adds 300.
        log.offline_ms += now_ms - log.since_ms;
        log.since_ms = 0;
    }
    log.last = seen;
    return log;
}

long long count_offline_ms(const presence_log& log, long long now_ms)
{
    const long long now = log.last == presence_offline && now_ms > log.since_ms ? now_ms - log.since_ms : 0;
    return log.offline_ms + now;
}

binding_move choose_binding_move(const binding_facts& facts)
{
    if (!facts.read)
        return {bind_none, false};
    if (!facts.bound)
        return {facts.holds_outside ? bind_set : bind_none, false};
    if (facts.own == presence_offline)
        return {facts.holds_outside ? bind_set : bind_none, true};
    // A worker already held to its own processor alone needs no new binding.
    const bool alone = facts.holds_own && !facts.holds_other && !facts.holds_outside;
    return {alone ? bind_none : bind_own, false};
}
