// Every allocation the game makes asks here first, so that a test can make
// one fail on purpose and watch the game cope, without replacing the C
// library's malloc (which the sanitizers keep for themselves).
#ifndef KREL_ALLOC_H
#define KREL_ALLOC_H

#include <cstddef>

// False once a test's countdown has run out: the caller then acts as if
// its allocation had failed.
bool allocation_allowed();

// malloc, or null when allocation_allowed() says no.
void *game_malloc(size_t size);

// For tests: the n-th allocation from now on (1 = the next one) fails, and
// every one after it too until stop_failing_allocations().
void fail_nth_allocation(int n);
void stop_failing_allocations();

#endif
