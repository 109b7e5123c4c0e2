// The analysis procedures' own shorthand (floor 4, analysis): texts and whole
// numbers written in the procedure become values where the runtime takes
// values, so that a statement reads as it is written:
//
//   assign(FIELD_NAME, "fyear");   ferase("temp.dbf");   if (!file("ipc.dbf")) ...
//
// and the code blocks a procedure hands to the runtime carry the line that
// defines them: tavix_block(57, [] { ... }). A block whose body is a statement
// gives nothing; one whose body is a condition gives a logical.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "core/block.h"
#include "core/fileprims.h"
#include "core/memvar.h"
#include "core/strfuncs.h"
#include "core/valueops.h"
#include "table/tablestore.h"

namespace tavix {

inline void assign(Symbol name, const char* text) {
  assign(name, Value::chr(text));
}
template <IntegerOperand T>
inline void assign(Symbol name, T n) {
  assign(name, Value::integer(static_cast<std::int64_t>(n)));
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

inline Value substr(const Value& s, int start, const Value& count) {
  return substr(s, Value::integer(start), count);
}
inline Value strtran(const Value& s, const char* search, const char* replace) {
  return strtran(s, Value::chr(search), Value::chr(replace));
}
// FIELDNAME(n) as a character value.
inline Value fieldname(const Value& n) {
  return Value::chr(fieldname_text(static_cast<std::int64_t>(n.number())));
}

// ==: exact equality of two values ("Argument error" 1070 for different types).
inline bool operator==(const Value& a, const Value& b) {
  return exact_equal(a, b);
}

// A memory variable passed by reference (created blank when missing).
inline Value& memvar_ref(Symbol name) {
  if (memvars().find(name) == nullptr) memvars().assign(name, Value());
  return *memvars().find(name);
}

// &name: the value of the variable or field whose name a text holds; the
// reference stands as one from get() does.
const Value& macro_value(const Value& name);

// A block of a procedure, defined on `line`. A body without captured state
// stays a plain function (block.h): a filter asked millions of times is one
// indirect call.
template <typename Fn>
Block block_of(const char* procedure, int line, Fn fn) {
  using Result = decltype(fn());
  constexpr bool plain = std::is_empty_v<Fn> && std::is_default_constructible_v<Fn>;
  if constexpr (std::is_void_v<Result> && plain) {
    return Block(procedure, line, [] {
      Fn{}();
      return Value();
    });
  } else if constexpr (std::is_void_v<Result>) {
    return Block(procedure, line, [fn] {
      fn();
      return Value();
    });
  } else if constexpr (std::is_same_v<Result, bool> && plain) {
    return Block(procedure, line, [] { return Value::logical(Fn{}()); });
  } else if constexpr (std::is_same_v<Result, bool>) {
    return Block(procedure, line, [fn] { return Value::logical(fn()); });
  } else {
    return Block(procedure, line, fn);
  }
}
template <typename Fn>
Block tavix_block(int line, Fn fn) {
  return block_of("TAVIX", line, fn);
}
template <typename Fn>
Block ipc_rao_block(int line, Fn fn) {
  return block_of("IPC_RAO", line, fn);
}

// DBSETRELATION with the child and the key text written in the procedure.
inline void dbsetrelation(const char* child, const Block& key, const char* text, bool scoped) {
  dbsetrelation(Value::chr(child), key, text, Value::logical(scoped));
}
// {|| NAME}, a block of the main procedure that is the value of a name.
inline Block tavix_block(int line, Symbol name) {
  return Block("TAVIX", line, name, [](Symbol s) { return Value(get(s)); });
}

}  // namespace tavix
