// Entry fields, GETLIST and the read.
#include "console/getfield.h"

#include "console/backend.h"
#include "console/keyboard.h"
#include "console/keys.h"
#include "console/screen.h"
#include "core/callstack.h"
#include "core/memvar.h"
#include "core/strfuncs.h"

namespace tavix {
namespace {

// Not owned: the installed object must live as long as it is set here. Null sends reads and writes
// to memory variables.
const TableFieldAccess* g_table_access = nullptr;
// Shared by all fields and kept from one read to the next, until reset_insert_mode().
bool g_insert = false;

// The insert indicator's place (scoreboard on).
constexpr int kScoreRow = 0;
constexpr int kScoreCol = 60;

// Codes outside both ranges, 127 among them, fall through to the command switch in apply_key().
bool is_char_key(int k) {
  return (k >= 32 && k <= 126) || (k >= 128 && k <= 255);
}

}  // namespace

void set_table_field_access(const TableFieldAccess* access) {
  g_table_access = access;
}

bool insert_mode() {
  return g_insert;
}
void reset_insert_mode() {
  g_insert = false;
}

std::vector<EntryField>& getlist() {
  static std::vector<EntryField> list;
  return list;
}

EntryField::EntryField(int row, int col, std::string_view name)
    : row_(row), col_(col), name_(name), sym_(intern(name)) {
  // The binding is settled here, once: selecting another work area later does not move the field
  // to it.
  if (g_table_access != nullptr) area_ = g_table_access->find(sym_);
  // The colours come from the colour string as it is now: unselected entry 4,
  // selected entry 1, caption entry 0, accelerator W+/N (intensity on) while
  // the colour string is the start value, else entry 3.
  const std::string& cs = setcolor();
  int unsel = color_pair(color_entry(cs, 4));
  // The unselected colour is also the fallback for the other entries, so it must be valid before
  // entry() is used.
  if (unsel < 0) unsel = 0;
  auto entry = [&](int n) {
    int a = color_pair(color_entry(cs, n));
    return a < 0 ? unsel : a;
  };
  colors_[0] = static_cast<unsigned char>(unsel);
  colors_[1] = static_cast<unsigned char>(entry(1));
  colors_[2] = static_cast<unsigned char>(entry(0));
  // 15 is white (7) plus the intensity bit (8) on background 0.
  colors_[3] = static_cast<unsigned char>(cs == "W/N,N/W,N/N,N/N,N/W" ? 15 : entry(3));
}

EntryField entry_field(std::string_view name) {
  return EntryField(row(), col(), name);
}

Value EntryField::value() const {
  // The access is tested again because it may have been removed since the field was bound; the
  // name then reads as a memory variable.
  if (area_ != 0 && g_table_access != nullptr) return g_table_access->get(area_, sym_);
  const Value* v = memvars().find(sym_);
  return v != nullptr ? *v : Value();
}

void EntryField::assign(const Value& v) {
  if (area_ != 0 && g_table_access != nullptr) {
    g_table_access->put(area_, sym_, v);
    return;
  }
  memvars().assign(sym_, v);
}

std::string EntryField::value_text() const {
  Value v = value();
  return v.is_chr() ? v.text() : text_form(v);
}

void EntryField::display() {
  Screen& s = screen();
  ScreenBatch batch;
  int shape = s.cursor_shape;
  s.cursor_shape = 0;
  std::string text = focus_ ? buffer_ : value_text();
  s.put_text(row_, col_, text, focus_ ? colors_[1] : colors_[0]);
  s.cursor_row = row_;
  // pos_ counts from 1: at column 10 with position 3 the cursor goes to column 12. Unfocused, a
  // text of four bytes leaves it at 14.
  s.cursor_col = focus_ ? col_ + pos_ - 1 : col_ + static_cast<int>(text.size());
  s.cursor_shape = shape;
}

void EntryField::take_focus() {
  exit_ = ExitState::None;
  // Esc and Ctrl+U put this value back, and its type decides whether the edit keys apply.
  start_ = value();
  // The length of this text fixes the field's width for the whole edit; the edit steps keep it
  // constant.
  buffer_ = value_text();
  pos_ = 1;
  changed_ = false;
  focus_ = true;
  display();
}

void EntryField::reload() {
  buffer_ = value_text();
  pos_ = 1;
  changed_ = false;
}

// With the focus off, display() draws the bound value instead of the buffer, so an edit must be
// assigned before this call. The cursor is put back because display() moves it behind the text.
void EntryField::kill_focus() {
  Screen& s = screen();
  int r = s.cursor_row;
  int c = s.cursor_col;
  focus_ = false;
  pos_ = 0;
  ScreenBatch batch;
  display();
  s.cursor_row = r;
  s.cursor_col = c;
}

// Takes an index from 0, unlike pos_. The rest moves left and a blank fills the end, so the width
// stays the same.
void EntryField::delete_at(int index) {
  if (index < 0 || index >= width()) return;
  buffer_.erase(static_cast<std::size_t>(index), 1);
  buffer_.push_back(' ');
  changed_ = true;
}

void EntryField::type_char(unsigned char ch) {
  if (width() == 0) {  // nothing to type into: typing past the end ends the edit
    exit_ = ExitState::Enter;
    return;
  }
  auto at = static_cast<std::size_t>(pos_ - 1);
  if (g_insert) {
    // The last character drops out to keep the width: X typed at position 2 of "abcd" gives
    // "aXbc".
    buffer_.insert(at, 1, static_cast<char>(ch));
    buffer_.pop_back();
  } else {
    buffer_[at] = static_cast<char>(ch);
  }
  changed_ = true;
  if (pos_ < width()) {
    ++pos_;
  } else {
    exit_ = ExitState::Enter;  // confirm off: typing past the end ends the edit
  }
  display();
}

void EntryField::apply_key(int k) {
  // A nil value is edited like text. For other types the edit keys do nothing, while the keys that
  // move or leave still work.
  const bool is_chr = start_.is_chr() || start_.is_nil();
  if (is_char_key(k)) {
    if (is_chr) type_char(static_cast<unsigned char>(k));
    return;
  }
  auto is_blank = [&](int i) { return buffer_[static_cast<std::size_t>(i)] == ' '; };
  switch (k) {
    case key::kEnter:
      exit_ = ExitState::Enter;
      return;
    case key::kEsc:
      assign(start_);
      // Also clears changed_, so a restored field does not count as updated.
      reload();
      exit_ = ExitState::Escape;
      return;
    case key::kPgUp:
    case key::kPgDn:
    case key::kCtrlEnd:
      exit_ = ExitState::Write;
      return;
    case key::kUp:
    case key::kShiftTab:
      exit_ = ExitState::Up;
      return;
    case key::kDown:
    case key::kTab:
      exit_ = ExitState::Down;
      return;
    case key::kCtrlHome:
      exit_ = ExitState::Top;
      return;
    case key::kCtrlU:
      assign(start_);
      reload();
      break;
    case key::kDel:
      if (is_chr) delete_at(pos_ - 1);
      break;
    case key::kCtrlY:  // clears from the position to the end
      if (is_chr && width() > 0) {
        for (int i = pos_ - 1; i < width(); ++i) buffer_[static_cast<std::size_t>(i)] = ' ';
        changed_ = true;
      }
      break;
    case key::kIns:
      g_insert = !g_insert;
      {
        // This case returns before the common display() below, so it has to show the indicator
        // itself.
        Screen& s = screen();
        s.put_text(kScoreRow, kScoreCol, g_insert ? "Ins" : "   ", kStandardColor);
        s.show();
      }
      return;
    case key::kLeft:
      if (pos_ > 1) --pos_;
      break;
    case key::kRight:
      if (pos_ < width()) ++pos_;
      break;
    case key::kHome:
      pos_ = 1;
      break;
    case key::kEnd: {
      int last = width();
      while (last > 0 && is_blank(last - 1)) --last;
      // One past the last non-blank, but inside the field: "ab  " gives 3, a full "abcd" gives 4,
      // and an empty or blank field gives 1.
      pos_ = std::max(1, std::min(last + 1, width()));
      break;
    }
    case key::kCtrlLeft: {
      // i counts from 0. Blanks to the left are skipped first, then the word: in "ab cd", position
      // 5 goes to 4, and 4 goes to 1.
      int i = pos_ - 1;
      while (i > 0 && is_blank(i - 1)) --i;
      while (i > 0 && !is_blank(i - 1)) --i;
      pos_ = i + 1;
      break;
    }
    case key::kCtrlRight: {
      int i = pos_ - 1;
      while (i < width() && !is_blank(i)) ++i;
      while (i < width() && is_blank(i)) ++i;
      // Without a following word the position stays where it is.
      if (i < width()) pos_ = i + 1;
      break;
    }
    case key::kBackspace:
      if (is_chr && pos_ > 1) {
        --pos_;
        delete_at(pos_ - 1);
      }
      break;
    case key::kCtrlBackspace:  // deletes the word left of the position
      if (is_chr && pos_ > 1) {
        int i = pos_ - 1;
        while (i > 0 && is_blank(i - 1)) --i;
        while (i > 0 && !is_blank(i - 1)) --i;
        // Deleting at the same index works because the text closes up after each step: "ab cd" at
        // position 4 loses three characters and becomes "cd   ".
        for (int n = pos_ - 1 - i; n > 0; --n) delete_at(i);
        pos_ = i + 1;
      }
      break;
    case key::kCtrlT:  // deletes up to the start of the next word, when one follows
      if (is_chr) {
        int i = pos_ - 1;
        int n = 0;
        while (i + n < width() && !is_blank(i + n)) ++n;
        while (i + n < width() && is_blank(i + n)) ++n;
        // "ab cd" at position 1 has n = 3 and becomes "cd   "; in "cd   " the count reaches the
        // width, so nothing is deleted.
        if (i + n < width())
          for (; n > 0; --n) delete_at(i);
      }
      break;
    default:
      return;  // a key the read does not know
  }
  display();
}

bool readmodal(std::vector<EntryField>& list) {
  Builtin frame("READMODAL");
  Screen& s = screen();
  if (list.empty()) {
    setpos(maxrow() - 1, 0);
    return false;
  }
  // Read before setcursor(0) hides the cursor, so that the caller's shape can be restored at the
  // end.
  const int shape = s.cursor_shape;
  setcursor(0);
  bool updated = false;
  std::size_t current = 0;
  bool reading = true;
  while (reading) {
    EntryField& f = list[current];
    f.take_focus();
    while (f.exit_ == ExitState::None) {
      // The cursor is visible while a key is awaited, even if the caller had hidden it.
      setcursor(shape != 0 ? shape : 1);
      int k = inkey0();
      s.cursor_shape = 0;
      f.apply_key(k);
    }
    // After Esc, apply_key() has already restored and reloaded the value. Otherwise the order
    // matters: assign the buffer, reload what the binding now holds, then let kill_focus() draw
    // it.
    if (f.exit_ != ExitState::Escape) {
      if (f.changed_) {
        // changed_ is set just by edits of character or nil values, so a number or date is not
        // overwritten with text.
        f.assign(Value::chr(f.buffer_));
        updated = true;
      }
      f.reload();
    }
    f.kill_focus();
    switch (f.exit_) {
      case ExitState::Escape:
      case ExitState::Write:
        reading = false;
        break;
      case ExitState::Enter:
        // Enter on the last field ends the read, while Down there stays and takes the focus afresh
        // at position 1.
        if (++current >= list.size()) reading = false;
        break;
      case ExitState::Down:
        if (current + 1 < list.size()) ++current;
        break;
      case ExitState::Up:
        if (current > 0) --current;
        break;
      case ExitState::Top:
        current = 0;
        break;
      case ExitState::None:
        break;
    }
  }
  // The transcript shows the answers the read took.
  if (Backend* b = s.backend())
    for (const EntryField& f : list) b->note(f.row(), f.col(), f.value_text());
  s.cursor_shape = shape;
  setpos(maxrow() - 1, 0);
  return updated;
}

}  // namespace tavix
