// Key text and key order of index orders.
//
// An order holds one fixed-length key text per record. The texts are made so
// that comparing them byte by byte, as unsigned values, gives the order of the
// values they stand for: character keys are the value's bytes cut or
// blank-padded; numeric keys are the value's STR text with its blanks turned
// into "0" and, for negative values, every digit mirrored (92 - c) so that more
// negative values come first; date keys are YYYYMMDD; logical keys "T" or "F".
//
// Type, length and decimals of an order are fixed once, from the key's value
// on the blank record (key_shape_of). This file is floor 2 (table store); it
// knows values and the number/text rules, nothing of tables or work areas.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/value.h"

namespace tavix {

enum class KeyType : char { Character = 'C', Numeric = 'N', Date = 'D', Logical = 'L' };

constexpr int kMaxKeyLength = 256;

struct KeyShape {
  KeyType type = KeyType::Character;
  int length = 0;    // 1 .. kMaxKeyLength
  int decimals = 0;  // numeric keys only; 0 otherwise
};

// What fixing a key shape can fail with; the caller raises "Data type error"
// (33, subcode 1026) or "Data width error" (34, subcode 1026).
enum class KeyShapeError { None, Type, Width };

// Fixes the shape of an order from the key's value on the blank record:
// numeric -> the value's display width (which counts decimals and point) and
// its decimals; character -> the text length, at most 256 (longer keys are
// cut); date -> 8; logical -> 1. Nil and any other type give Type, a
// character value of length 0 (or a numeric width below 1) gives Width.
KeyShapeError key_shape_of(const Value& blank_key, KeyShape& out);

// True when `s` is a shape an order can have (also checked on reopening).
bool key_shape_possible(const KeyShape& s);

// Writes the key text of `v` into out[0 .. s.length). Returns false, leaving
// `out` untouched, when the value's type is not the order's key type.
// Requires: key_shape_possible(s); out has room for s.length bytes.
bool make_key(const Value& v, const KeyShape& s, char* out);

// Builds the search key of a seek into out[0 .. s.length) and returns the
// number of bytes the seek compares: a character value shorter than the key
// counts with its own length (a prefix seek; 0 for the empty text), a longer
// one is cut; numbers, dates and logicals count over the whole key. Returns
// -1 when the value's type is not the order's key type.
// Requires: as make_key.
int make_search_key(const Value& v, const KeyShape& s, char* out);

// The key-text steps of numeric keys on an already rendered STR text of
// `length` bytes: blanks become "0"; a text with a "-" has it turned into
// "0" and then every digit c replaced by the byte 92 - c. Overflow texts (all
// "*") are kept as they are.
// Requires: 0 <= length <= kMaxKeyLength.
void numeric_key_from_text(const char* text, int length, char* out);

// The key text of a numeric field without decimals, of `length` (at most
// 15) bytes, whose value is the order's key of the same length and no
// decimals, straight from the field's bytes: when they are blanks followed
// by digits to the end (right-aligned, no sign, all blank for 0), the value
// is that whole number and its STR text is the digits where they stand, so
// the key is the bytes with every blank turned into "0". Returns false,
// leaving `out` undefined, for bytes of any other shape (a sign, a point,
// digits not right-aligned): their key comes from their value.
constexpr int kDigitKeyLength = 15;
bool numeric_key_from_digits(const unsigned char* bytes, int length, char* out);

// The date key of a day number (days since the start of the Julian period):
// YYYYMMDD, or eight blanks for the empty date (day 0 or less).
void date_key(std::int32_t day, char* out);

}  // namespace tavix
