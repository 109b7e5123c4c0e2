// The analysis procedures' own shorthand (floor 4, analysis): texts and whole
// numbers written in the procedure become values where the runtime takes
// values, so that a statement reads as it is written:
//
//   assign(FIELD_NAME, "fyear");   ferase("temp.dbf");   if (!file("ipc.dbf")) ...
//
// and the code blocks a procedure hands to the runtime carry the line that
// defines them: block(57, [] { ... }).
#pragma once

#include <utility>

#include "table/tablestore.h"
#include "text/block.h"
#include "text/fileprims.h"
#include "text/strfuncs.h"
#include "text/valueops.h"

namespace tavix {

inline void assign(Symbol name, const char* text) {
  assign(name, Value::chr(text));
}
inline void assign(Symbol name, int n) {
  assign(name, Value::integer(n));
}
inline int ferase(const char* name) {
  return ferase(Value::chr(name));
}
inline bool file(const char* name) {
  return file(Value::chr(name));
}
inline Value substr(const Value& s, const Value& start, int count) {
  return substr(s, start, Value::integer(count));
}

// A block of the main procedure, defined on `line`.
template <typename Fn>
Block tavix_block(int line, Fn&& fn) {
  return Block("TAVIX", line, std::forward<Fn>(fn));
}

}  // namespace tavix
