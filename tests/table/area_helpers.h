// Test support for orders, filters, seeks and relations: small tables built
// with the store itself, blocks from lambdas, and a look at the pointer.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/block.h"
#include "table_fixture.h"

namespace tavix::testing {

inline Block block(std::function<Value()> fn) {
  return Block("TEST", 1, std::move(fn));
}

// A filter from a test on the current record.
inline Block filter_block(std::function<bool()> fn) {
  return block([fn = std::move(fn)] { return Value::logical(fn()); });
}

// The key block that reads field `name` of the current area.
inline Block field_block(const char* name) {
  Symbol s = intern(name);
  return block([s] { return field_get(s); });
}

// The record number of the current area, as an int.
inline int rec() {
  return static_cast<int>(recno());
}

// Where the pointer stands: record number and the three flags.
struct Where {
  int recno;
  bool bof;
  bool eof;
  bool found;
  bool operator==(const Where&) const = default;
};

inline Where where() {
  return {rec(), bof(), eof(), found()};
}

inline std::ostream& operator<<(std::ostream& os, const Where& w) {
  return os << "{rec " << w.recno << (w.bof ? " BOF" : "") << (w.eof ? " EOF" : "")
            << (w.found ? " FOUND" : "") << "}";
}

// Opens a new table `name` in the current area with one field `field` of the
// given type and length, holding `values` (one record each).
inline void table_of(const std::string& name, const char* field, const char* type, int len,
                     const std::vector<Value>& values, int dec = 0) {
  ASSERT_TRUE(dbcreate(name, {TableTest::def(field, type, len, dec)}, true));
  Symbol s = intern(field);
  for (const Value& v : values) {
    dbappend();
    replace(s, v);
  }
  dbgotop();
}

inline std::vector<Value> texts(const std::vector<std::string>& ss) {
  std::vector<Value> out;
  for (const std::string& s : ss) out.push_back(Value::chr(s));
  return out;
}

inline std::vector<Value> numbers(const std::vector<long>& ns, int width = 4) {
  std::vector<Value> out;
  for (long n : ns) out.push_back(Value::integer(n, width));
  return out;
}

// The record numbers a walk from the top visits.
inline std::vector<int> walk() {
  std::vector<int> out;
  for (dbgotop(); !eof(); dbskip(1)) out.push_back(rec());
  return out;
}

}  // namespace tavix::testing
