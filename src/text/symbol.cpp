// Interned names: a vector of names and a map back from name to number.
#include "text/symbol.h"

#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/value.h"

namespace tavix {
namespace {

// Looked up by any text of the name, without making a string of it.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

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
constexpr std::size_t kRecentLimit = 16;
constexpr int kRecentBits = 12;  // room for the fields of the widest table
constexpr std::size_t kRecentNames = std::size_t{1} << kRecentBits;

struct SymbolTable {
  std::vector<std::string> names;
  std::unordered_map<std::string, Symbol, NameHash, std::equal_to<>> index;
  RecentName recent[kRecentNames];
};

SymbolTable& table() {
  static SymbolTable t;
  return t;
}

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

Symbol lookup(SymbolTable& t, std::string_view name) {
  // A name written in upper case already (as the program writes them) is
  // looked up as it stands.
  bool lower = false;
  for (char c : name) lower = lower || (c >= 'a' && c <= 'z');
  if (!lower) {
    auto it = t.index.find(name);
    if (it != t.index.end()) return it->second;
  }
  std::string key = upper(name);
  auto it = t.index.find(key);
  if (it != t.index.end()) return it->second;
  Symbol s = static_cast<Symbol>(t.names.size());
  t.names.push_back(key);
  t.index.emplace(std::move(key), s);
  return s;
}

}  // namespace

Symbol intern(std::string_view name) {
  SymbolTable& t = table();
  const std::size_t n = name.size();
  if (n == 0 || n > kRecentLimit) return lookup(t, name);
  std::uint64_t first, last;
  short_words(name.data(), n, first, last);
  const std::uint64_t h = (first ^ (last * 0x9E3779B97F4A7C15ULL) ^ n) * 0xFF51AFD7ED558CCDULL;
  RecentName& recent = t.recent[h >> (64 - kRecentBits)];
  if (recent.size == n && recent.first == first && recent.last == last) return recent.symbol;
  const Symbol s = lookup(t, name);
  recent = {first, last, static_cast<std::uint32_t>(n), s};
  return s;
}

const std::string& symbol_name(Symbol s) {
  return table().names.at(s);
}

std::uint32_t symbol_count() {
  return static_cast<std::uint32_t>(table().names.size());
}

}  // namespace tavix
