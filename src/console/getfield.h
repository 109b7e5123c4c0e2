// Entry fields and the read (floor 2, console).
//
// An entry field is made by entry_field() (the __GET of the procedures) at
// the cursor, bound by name: to a field of the table open in the current work
// area when it has one, else to the memory variable of that name. It is
// appended to GETLIST (getlist(), owned here), drawn by display() and edited
// by readmodal(), which runs the keys of the read until one ends it.
//
// The table store is below this file's floor's reach at the time of writing,
// so the binding to a table field goes through a hook the table layer
// installs (set_table_field_access); without it, names bind to memory
// variables.
//
// Only character values are edited: a field bound to another kind of value
// shows its text form and the read leaves the value as it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/symbol.h"
#include "core/value.h"

namespace tavix {

// How the table layer lets entry fields read and write the fields of the
// table open in the current work area.
struct TableFieldAccess {
  // The current work area's number when its table has a field `name`, else 0.
  int (*find)(Symbol name);
  Value (*get)(int area, Symbol name);
  void (*put)(int area, Symbol name, const Value& v);
};
// Installs the access (nullptr: no table binding).
void set_table_field_access(const TableFieldAccess* access);

enum class ExitState { None, Up, Down, Top, Enter, Write, Escape };

class EntryField {
 public:
  EntryField(int row, int col, std::string_view name);

  // DISPLAY: draws the field (the edit buffer while focused, else the bound
  // value) and puts the cursor after it or on the edit position.
  void display();

  int row() const { return row_; }
  int col() const { return col_; }
  const std::string& name() const { return name_; }
  // unselected, selected, caption, accelerator
  const unsigned char* colors() const { return colors_; }
  const std::string& buffer() const { return buffer_; }
  int pos() const { return pos_; }
  bool changed() const { return changed_; }

  // The bound value, and assigning it.
  Value value() const;
  void assign(const Value& v);
  // The bound value's text (a character value unchanged).
  std::string value_text() const;

  // The steps of the read.
  void take_focus();
  void apply_key(int key);
  void reload();
  void kill_focus();

 private:
  friend bool readmodal(std::vector<EntryField>& list);
  int width() const { return static_cast<int>(buffer_.size()); }
  void type_char(unsigned char ch);
  void delete_at(int index);

  int row_;
  int col_;
  std::string name_;
  Symbol sym_;
  int area_ = 0;  // the work area of a bound table field, 0 for a memory variable
  unsigned char colors_[4];
  bool focus_ = false;
  std::string buffer_;
  int pos_ = 0;
  Value start_;
  bool changed_ = false;
  ExitState exit_ = ExitState::None;
};

// __GET(nothing, name, nothing, nothing, nothing): a new field at the cursor.
EntryField entry_field(std::string_view name);

// GETLIST: the entry fields of the pending read.
std::vector<EntryField>& getlist();

// READMODAL(list): runs the read; true when it assigned at least one value.
bool readmodal(std::vector<EntryField>& list);

// Insert mode (off at start; Ins switches it) and its reset for a new run.
bool insert_mode();
void reset_insert_mode();

}  // namespace tavix
