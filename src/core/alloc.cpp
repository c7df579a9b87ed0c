#include "core/alloc.h"

#include <atomic>
#include <cstdlib>

// 0: every allocation is allowed; n > 0: the n-th from now on is refused.
static std::atomic<int> allocation_countdown{0};

bool allocation_allowed()
{
    int left = allocation_countdown.load();
    if (left == 0)
        return true;
    if (left == 1)
        return false;
    allocation_countdown.store(left - 1);
    return true;
}

void *game_malloc(size_t size)
{
    return allocation_allowed() ? malloc(size) : nullptr;
}

void fail_nth_allocation(int n)
{
    allocation_countdown.store(n);
}

void stop_failing_allocations()
{
    allocation_countdown.store(0);
}
