// A field of a table: its description and the byte encodings of its types.
//
// Floor 2 (table store). This file knows how one field's bytes in a record
// turn into a value and back, for every type letter a table may carry; it
// knows nothing of files. Memo-type fields only hold a reference here: their
// text lives in the memo file that the table owns (memo.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/symbol.h"
#include "core/value.h"

namespace tavix {

struct Field {
  std::string name;        // upper case, 1 to 10 bytes
  char type = 'C';         // the type letter as stored
  int length = 0;          // bytes in the record (C: low byte + 256 x high byte)
  int decimals = 0;        // 0 for C (its descriptor byte carries the length's high byte)
  int offset = 0;          // from the start of the record; byte 0 is the deletion flag
  std::uint8_t flags = 0;  // descriptor flags (honoured in the alternate layout only)
  Symbol symbol = 0;
};

// Descriptor flag of the alternate layout: a system field, hidden from users.
constexpr std::uint8_t kFieldSystem = 0x01;

// How a value fitted its field.
enum class StoreResult { Ok, TypeError, WidthError };

// Checks a descriptor read from a file and fixes the lengths that opening
// takes as given (D other than 3 or 4 is 8, L is 1). False when the type
// letter is unknown or the length is impossible for it.
bool normalise_open_field(Field& f, bool alternate_layout);

// Turns a requested type, length and decimals into the field a create makes.
// False for a type letter that cannot be created or a length it cannot have.
bool make_create_field(char type, long length, long decimals, Field& f);

// Memo-type fields keep their contents in a memo file.
bool is_memo_type(const Field& f);

// Each of the following reads or writes the field's bytes in `rec`.
// Requires (each): rec is a whole record of the field's table.

// The blank form of the field (blanks for text-like types, 0x00 for binary ones).
void blank_field(const Field& f, unsigned char* rec);

// The value of the field in `rec`. Memo-type fields are read by the table,
// not here.
Value decode_field(const Field& f, const unsigned char* rec);
// The same into `out`, reusing its storage.
void decode_field_into(const Field& f, const unsigned char* rec, Value& out);

// Stores `v` into the field in `rec`. On WidthError a numeric text field holds
// asterisks; on TypeError the field is unchanged.
StoreResult encode_field(const Field& f, const Value& v, unsigned char* rec);

// Dates as day numbers (days since the start of the Julian period; 0 is the
// empty date) and as year, month and day.
std::int32_t day_number(int year, int month, int day);
void calendar_date(std::int32_t day, int& year, int& month, int& dayofmonth);
// Eight digits YYYYMMDD into `out`, or eight blanks for the empty date. False
// when the year has more than four digits.
// Requires: out has room for 8 bytes.
bool date_to_text8(std::int32_t day, char* out);
// The day number of eight digits YYYYMMDD; 0 for blanks or anything that is
// not a date of the calendar.
// Requires: p holds 8 bytes.
std::int32_t date_from_text8(const unsigned char* p);

}  // namespace tavix
