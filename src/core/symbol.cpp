// Interned names: a vector of names and a map back from name to number.
#include "core/symbol.h"

#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavix {
namespace {

// Looked up by any text of the name, without making a string of it.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct SymbolTable {
  std::vector<std::string> names;
  std::unordered_map<std::string, Symbol, NameHash, std::equal_to<>> index;
};

SymbolTable& table() {
  static SymbolTable t;
  return t;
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
  std::string key = upper_name(name);
  auto it = t.index.find(key);
  if (it != t.index.end()) return it->second;
  Symbol s = static_cast<Symbol>(t.names.size());
  t.names.push_back(key);
  t.index.emplace(std::move(key), s);
  return s;
}

}  // namespace

std::string upper_name(std::string_view name) {
  std::string u(name);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

Symbol intern(std::string_view name) {
  return lookup(table(), name);
}

const std::string& symbol_name(Symbol s) {
  return table().names.at(s);
}

std::uint32_t symbol_count() {
  return static_cast<std::uint32_t>(table().names.size());
}

}  // namespace tavix
