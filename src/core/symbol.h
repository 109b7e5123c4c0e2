// Interned names.
//
// Every name the program uses for a field or a memory variable is interned
// once into a small number. Names compare without regard to case, so the
// table holds them in upper case. A field read in a hot loop then costs an
// array index (see the per-table slot map of the table store), never a string
// search.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/value.h"

namespace tavix {

using Symbol = std::uint32_t;

// The symbol of a name (upper-cased); the same name always gives the same symbol.
Symbol intern(std::string_view name);

// The names looked up last, by their exact bytes: a macro in a loop (&H
// naming one field after another) interns a text per pass. A symbol, once
// given, belongs to its name for the whole run, so no entry ever goes stale.
// A name of 1 to 16 bytes is held as two words that together cover all its
// bytes (see short_words) and its length.
struct RecentName {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint32_t size = 0;  // 0: free
  Symbol symbol = 0;
};
constexpr std::size_t kRecentNameLimit = 16;
constexpr int kRecentNameBits = 12;  // room for the fields of the widest table
extern RecentName g_recent_names[std::size_t{1} << kRecentNameBits];
// intern() of a name not found among them (it is remembered in `slot`).
Symbol intern_into(std::string_view name, RecentName& slot, std::uint64_t first,
                   std::uint64_t last);
// intern() with the look at the recent names inline, for a name interned
// again and again (the macro operator).
[[gnu::always_inline]] inline Symbol intern_again(std::string_view name) {
  const std::size_t n = name.size();
  if (n == 0 || n > kRecentNameLimit) return intern(name);
  std::uint64_t first, last;
  short_words(name.data(), n, first, last);
  const std::uint64_t h = (first ^ (last * 0x9E3779B97F4A7C15ULL) ^ n) * 0xFF51AFD7ED558CCDULL;
  // Two places per hash: the names of a table's fields asked for in turn
  // would otherwise push each other out wherever two of them meet.
  RecentName* const pair = &g_recent_names[(h >> (64 - kRecentNameBits)) & ~std::size_t{1}];
  for (int k = 0; k < 2; ++k)
    if (pair[k].size == n && pair[k].first == first && pair[k].last == last) return pair[k].symbol;
  return intern_into(name, pair[pair[0].size != 0 ? 1 : 0], first, last);
}
// The upper-case name of a symbol.
const std::string& symbol_name(Symbol s);
// How many symbols exist; symbols are 0 .. symbol_count() - 1.
std::uint32_t symbol_count();

}  // namespace tavix
