// The memory reserve and the handler of failed allocations.
#include "core/memory.h"

#include <cstdlib>
#include <new>

#include "core/callstack.h"

namespace tavix {
namespace {

// Enough for the error report, the log line and closing the tables (their
// record buffers and index entries are there already).
constexpr std::size_t kReserveBytes = std::size_t{8} << 20;

void* g_reserve = nullptr;
bool g_ran_out = false;

std::vector<std::string>& where() {
  static auto* w = new std::vector<std::string>;
  return *w;
}

void on_allocation_failure() {
  if (g_reserve == nullptr) throw std::bad_alloc();
  std::free(g_reserve);
  g_reserve = nullptr;
  if (!g_ran_out) {
    g_ran_out = true;
    try {
      where() = callstack().lines();
    } catch (const std::bad_alloc&) {
      where().clear();
    }
  }
  // The operation that asked fails: the reserve is for the end of the run.
  throw std::bad_alloc();
}

}  // namespace

void keep_memory_reserve() {
  g_ran_out = false;
  where().clear();
  // Never touched: what runs out is room to allocate (address space), and
  // the pages of a run that never needs them are never made.
  if (g_reserve == nullptr) g_reserve = std::malloc(kReserveBytes);
  std::set_new_handler(&on_allocation_failure);
}

const std::vector<std::string>& where_memory_ran_out() {
  return where();
}

}  // namespace tavix
