// Line output and the alternate file (floor 3, output).
//
// QOUT starts a new line and writes its values, QQOUT writes them on the
// current line. Every byte goes the one way of emit(): to the screen's text
// output while console output is on (SET 17), and into the alternate file
// while alternate output is on (SET 18) and a file is open (SET 19). The
// file gets the bytes in blocks of 64 KiB and the rest when it is closed,
// which every way out of the run does (the end of the run closes it), so a
// run that ends early leaves every line written so far. The line end is
// CR LF and comes before the text.
//
// The alternate file is opened exclusively through the file layer; closing
// it writes the end-of-file mark (byte 26) first. A write to it that fails
// stops nothing: it is noted (core/failedwrites.h) for the end of the run.
#pragma once

#include <string>
#include <string_view>

#include "core/value.h"

namespace tavix {

// QOUT / QQOUT with any number of values.
void qout_values(const Value* values, std::size_t n);
void qqout_values(const Value* values, std::size_t n);

// QOUT(text) and QOUT(): the forms the procedures use most.
void qout(std::string_view text);
inline void qout() {
  qout_values(nullptr, 0);
}
void qqout(std::string_view text);
inline void qqout() {
  qqout_values(nullptr, 0);
}
inline void qout(const Value& v) {
  qout_values(&v, 1);
}
inline void qqout(const Value& v) {
  qqout_values(&v, 1);
}
inline void qout(const char* text) {
  qout(std::string_view(text));
}
inline void qqout(const char* text) {
  qqout(std::string_view(text));
}
inline void qout(const std::string& text) {
  qout(std::string_view(text));
}
inline void qqout(const std::string& text) {
  qqout(std::string_view(text));
}

// SET(n [, value [, additive]]) for 17 (console output), 18 (alternate
// output) and 19 (the alternate file): returns the previous setting; nil
// leaves it as it is. Other settings numbers return nil.
Value set(int n, const Value& value = Value(), const Value& additive = Value());
inline Value set(int n, const char* value) {
  return set(n, Value::chr(value));
}
inline Value set(int n, std::string_view value) {
  return set(n, Value::chr(value));
}
inline Value set(int n, std::string_view value, bool additive) {
  return set(n, Value::chr(value), Value::logical(additive));
}
inline Value set(int n, bool on) {
  return set(n, Value::logical(on));
}

// The same by name.
bool alternate_output();
const std::string& alternate_file_name();  // "" when none is open
// Closes the alternate file (end-of-file mark first), as SET(19, "") does.
void close_alternate_file();

// Writes bytes along line output's one path (screen and alternate file).
void emit(std::string_view bytes);

}  // namespace tavix
