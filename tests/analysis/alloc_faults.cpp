// The allocation seam of the analysis tests (alloc_faults.h): the global
// operator new and delete, every form but the aligned ones (those stay the
// runtime's, new and delete alike).
#include "analysis/alloc_faults.h"

#include <cstdlib>
#include <new>

namespace tavix::testing::alloc {
namespace {

bool g_counting = false;
long g_count = 0;
long g_fail_at = 0;
long g_room = 0;  // what is left once the nth failed

}  // namespace

void start(long fail_at, long room) {
  g_count = 0;
  g_fail_at = fail_at;
  g_room = room;
  g_counting = true;
}

long stop() {
  g_counting = false;
  g_fail_at = 0;
  return g_count;
}

namespace {

bool fails_now(std::size_t n) {
  if (!g_counting) return false;
  ++g_count;
  if (g_fail_at == 0 || g_count < g_fail_at) return false;
  if (g_count == g_fail_at) return true;
  if (static_cast<long>(n) > g_room) return true;
  g_room -= static_cast<long>(n);
  return false;
}

void* allocate(std::size_t n) {
  if (n == 0) n = 1;
  if (fails_now(n)) {
    // As operator new does when malloc finds no room: the handler is asked
    // to make some, or there is none to be had.
    std::new_handler h = std::get_new_handler();
    if (h == nullptr) throw std::bad_alloc();
    h();
  }
  for (;;) {
    if (void* p = std::malloc(n)) return p;
    std::new_handler h = std::get_new_handler();
    if (h == nullptr) throw std::bad_alloc();
    h();
  }
}

void* allocate(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace
}  // namespace tavix::testing::alloc

using tavix::testing::alloc::allocate;

void* operator new(std::size_t n) {
  return allocate(n);
}
void* operator new[](std::size_t n) {
  return allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t& t) noexcept {
  return allocate(n, t);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
  return allocate(n, t);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
