// What is made once by whichever thread asks first, the others waiting
// until it is: a function's own static would be guarded by the C++
// runtime library, which vecload does without (it needs the C library
// alone).
#pragma once

#include <atomic>

// Runs make() once for `state` (a static, from 0): 1 while it runs, 2 after.
template <class make_it> void make_once(std::atomic<int>& state, make_it make)
{
    if (state.load(std::memory_order_acquire) == 2)
        return;
    int unmade = 0;
    if (state.compare_exchange_strong(unmade, 1, std::memory_order_acq_rel)) {
        make();
        state.store(2, std::memory_order_release);
        return;
    }
    while (state.load(std::memory_order_acquire) != 2) {}
}
