// Sorting the entries of an order into key order.
//
// An entry is a fixed-length key text followed by its record number (32 bits,
// little-endian), `stride` = key length + 4 bytes, packed in one flat array:
// the layout an order keeps in memory and in its file. Entries given in
// ascending record-number order come out in key order with equal keys in
// record-number order. The sort is a radix sort (no comparison sort's n log n
// key comparisons), needs scratch memory about the size of the entries and no
// per-entry allocations, and ticks the keyboard poll as it goes (a cancel key
// may end the run from inside it; nothing is left behind but memory the
// arrays give back).
//
// Floor 2 (table store); knows nothing but bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace tavix {

// Memory for large arrays: blocks of several megabytes are asked for in huge
// pages where the system offers them, since the sort's scatter passes and the
// first touch of fresh memory otherwise spend much of their time on the page
// tables; where fresh huge pages come dear (order_sort.cpp), in small pages.
// Blocks are meant to be asked for at the size they are filled to. Runs out
// of memory as operator new does (std::bad_alloc, after the new-handler was
// asked).
void* allocate_large(std::size_t bytes);
// `bytes` is the size it was asked for with.
void free_large(void* p, std::size_t bytes) noexcept;

// Growing an entry array must not first fill it with zeros that the next step
// overwrites (tens of megabytes for a large table): elements are left
// uninitialised until written.
template <class T>
struct UninitAllocator {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocate_large(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { free_large(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const UninitAllocator<U>&) const noexcept {
    return true;
  }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class T>
using LargeArray = std::vector<T, UninitAllocator<T>>;
using EntryBytes = LargeArray<unsigned char>;

// Sorts `count` entries of `key_length` + 4 bytes in place at `entries`, given
// in ascending record-number order, into (key bytes, record number) order.
void sort_entries(unsigned char* entries, std::size_t count, int key_length);

// Adds `units` units of work to the keyboard poll's countdown (poll_tick for
// a loop that does its work in blocks).
void poll_work(int units);

}  // namespace tavix
