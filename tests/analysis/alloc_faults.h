// Test support: the allocation seam. The analysis tests replace the global
// operator new (alloc_faults.cpp) with one that counts the allocations the
// program makes while counting is on, and makes the nth of them fail as an
// allocation fails when memory is exhausted: the new-handler is asked
// (the program's lets its reserve go and throws std::bad_alloc), or
// std::bad_alloc is thrown when there is none. After it, memory stays as
// short as it was: what comes later gets `room` bytes in all (what the
// reserve freed, say), and every allocation beyond fails the same way.
//
// It works under the sanitizers too, which end the process at a real
// failure of memory instead of throwing.
#pragma once

namespace tavix::testing::alloc {

// Counting from zero on, with the nth allocation (1-based) failing and
// `room` bytes for all that come after it; fail_at 0: none fails.
void start(long fail_at = 0, long room = 0);
// Counting off; the number counted since start().
long stop();

}  // namespace tavix::testing::alloc
