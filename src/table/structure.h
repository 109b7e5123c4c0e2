// Structure tables and table creation: __DBCOPYXSTRUCT, __DBCREATE, DBCREATE.
//
// Floor 2 (table store). A structure table describes another table's fields,
// one record per field (FIELD_NAME C 10, FIELD_TYPE C 1, FIELD_LEN N 3,
// FIELD_DEC N 3); a C field longer than 255 is described by its length
// modulo 256 in FIELD_LEN and the rest in FIELD_DEC.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"

namespace tavix {

// The operations require nothing: what they need and do not find they raise
// as run-time errors.

// A field definition list: one entry per field, {name, type, length, decimals}.
using FieldDefs = std::vector<std::vector<Value>>;

// __DBCOPYXSTRUCT(name): writes the structure table of the current table.
// False (nothing written) when the current area holds no table.
bool dbcopyxstruct(std::string_view name);
// __DBCREATE(name, from): creates `name` from the structure table `from` and
// leaves it open in the current area under the alias of its base name.
bool dbcreate_from(std::string_view name, std::string_view from);
// DBCREATE(name, defs, driver, keep open, alias): checks the definition list
// ("Argument error" 1014), creates the table and, with keep_open, leaves it
// open in the current area (alias nil: the default alias of the file name).
bool dbcreate(std::string_view name, const FieldDefs& defs, bool keep_open,
              const Value& alias = Value());

}  // namespace tavix
