// Whether the processors vecload was given are online, what the run keeps
// of the times they were not, and what a worker does when the system has
// moved it: pure functions over what the system tells (presence_facts)
// and what the worker's affinity holds, for tests to give any.
#pragma once

#include "system/platform.h"

enum presence : int { presence_unknown = -1, presence_offline = 0, presence_online = 1 };

// A processor's presence: as the system's list of those online tells it,
// else its own state, else the affinity the kernel reports for a thread
// whose mask holds it (`held`); unknown where none tells.
presence judge_presence(const presence_facts& facts, bool held);

// What the run keeps of one processor's presence, reading after reading.
struct presence_log {
    presence last = presence_unknown;  // at the last reading
    long long since_ms = 0;            // when it went offline, where it is; on read_clock_ms's clock
    long long first_offline_ms = 0;    // when it first did; 0: never
    long long offline_ms = 0;          // its times offline that ended, in all
    long long times = 0;               // how often it went offline
};

// The log after a reading at `now_ms` that found `seen`. An unknown reading
// changes nothing: a processor is offline from the reading that finds it so
// to the one that finds it back.
presence_log note_presence(presence_log log, presence seen, long long now_ms);

// Its time offline up to `now_ms`, the time it is still offline among it.
long long count_offline_ms(const presence_log& log, long long now_ms);

// What a worker's affinity, as the kernel reports it, holds, and where its
// processor is.
struct binding_facts {
    bool bound;          // vecload bound it to one processor of the set (--pin, --each, a pinned check); else the set
    bool read;           // its affinity could be read; else nothing is known
    bool holds_own;      // the affinity holds its own processor (bound)
    bool holds_other;    // another of the set
    bool holds_outside;  // one outside the set
    presence own;        // its own processor's (bound)
};

// Where the worker is bound now, and whether it then waits for its
// processor: a bound worker whose processor is online, or not known to be
// offline, is bound back to it where its affinity holds any other; one whose
// processor is offline waits, within the set; an unbound one that may run
// outside the set is bound to the set again.
enum binding_target : int { bind_none, bind_own, bind_set };
struct binding_move {
    binding_target bind;
    bool wait;
};
binding_move choose_binding_move(const binding_facts& facts);
