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

namespace tavix {

using Symbol = std::uint32_t;

// A name upper-cased as names are kept and compared (the letters a-z only).
std::string upper_name(std::string_view name);

// The symbol of a name (upper-cased); the same name always gives the same symbol.
Symbol intern(std::string_view name);

// The upper-case name of a symbol.
const std::string& symbol_name(Symbol s);
// How many symbols exist; symbols are 0 .. symbol_count() - 1.
std::uint32_t symbol_count();

}  // namespace tavix
