// Entry fields and the read: the field bound to "nryears", every key of the
// read, the insert indicator, and where the read leaves the cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console_fixture.h"
#include "console/getfield.h"
#include "console/keys.h"
#include "support/case_names.h"

namespace tavix {
namespace {

using testing::ConsoleTest;

class Read : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    // The variable is assigned under its upper-case name while the field is given "nryears", so
    // the binding does not depend on case. The setpos comes before entry_field, which takes its
    // place from the cursor.
    memvars().assign(intern("NRYEARS"), Value::chr("1"));
    setpos(15, 49);
    getlist().push_back(entry_field("nryears"));
    getlist().back().display();
  }
  std::string nryears() const { return memvars().find(intern("NRYEARS"))->text(); }
  Cell field_cell() const { return screen().at(15, 49); }
};

TEST_F(Read, DisplayShowsTheValueInTheEnhancedColour) {
  EXPECT_EQ(field_cell(), (Cell{'1', 112}));
  EXPECT_EQ(cursor(), std::make_pair(15, 50));
  const unsigned char* c = getlist().back().colors();
  EXPECT_EQ(std::vector<int>(c, c + 4), (std::vector<int>{112, 112, 7, 15}));
}

struct KeyCase {
  const char* name;
  std::vector<int> keys;
  std::string value;  // NRYEARS after the read
  bool updated;       // READMODAL's result
};
void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}

class ReadKeys : public Read, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ReadKeys, EndTheReadWithTheValue) {
  const KeyCase& k = GetParam();
  for (int key : k.keys) backend->press(key);
  backend->press('z');  // must not be read: the read ends before it
  EXPECT_EQ(readmodal(getlist()), k.updated) << k.name;
  EXPECT_EQ(nryears(), k.value) << k.name;
  EXPECT_EQ(field_cell(), (Cell{static_cast<unsigned char>(k.value[0]), 112})) << k.name;
  // The read parks the cursor at the start of the second row from the bottom: 25 rows give 23, and
  // the 12-row screen further down gives 10.
  EXPECT_EQ(cursor(), std::make_pair(23, 0)) << k.name;
  // The 'z' is still unread, which shows that the read took no key beyond the one that ended it.
  EXPECT_EQ(inkey0(), 'z') << k.name;
}

// A character typed into the one-place field fills it, and leaving the last field this way ends
// the read. Edits stay in a buffer until the field is left: Del then Esc drops the blank, but in
// Del, Up, Esc the Up has assigned it already and Esc can't take it back. The result says whether
// the value was changed, so Enter on an untouched 1, or after Ctrl+U, returns false.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadKeys,
    ::testing::Values(
        KeyCase{"a digit ends at once", {'7'}, "7", true}, KeyCase{"a letter", {'x'}, "x", true},
        KeyCase{"a blank", {' '}, " ", true}, KeyCase{"a byte above 127", {200}, "\xc8", true},
        KeyCase{"enter keeps 1", {key::kEnter}, "1", false},
        KeyCase{"esc keeps 1", {key::kEsc}, "1", false}, KeyCase{"pgup", {key::kPgUp}, "1", false},
        KeyCase{"pgdn", {key::kPgDn}, "1", false}, KeyCase{"ctrl w", {key::kCtrlEnd}, "1", false},
        KeyCase{"del then enter", {key::kDel, key::kEnter}, " ", true},
        KeyCase{"ctrl y then pgdn", {key::kCtrlY, key::kPgDn}, " ", true},
        KeyCase{"del then esc", {key::kDel, key::kEsc}, "1", false},
        KeyCase{
            "del, up, esc keeps the assigned blank", {key::kDel, key::kUp, key::kEsc}, " ", true},
        KeyCase{"del, tab, enter", {key::kDel, key::kTab, key::kEnter}, " ", true},
        KeyCase{"del, ctrl home, esc", {key::kDel, key::kCtrlHome, key::kEsc}, " ", true},
        KeyCase{"del, ctrl u undoes, enter", {key::kDel, key::kCtrlU, key::kEnter}, "1", false},
        KeyCase{"moves and deletions change nothing",
                {key::kLeft, key::kRight, key::kHome, key::kEnd, key::kCtrlLeft, key::kCtrlRight,
                 key::kBackspace, key::kCtrlBackspace, key::kCtrlT, key::kEnter},
                "1",
                false},
        KeyCase{"unknown keys are ignored", {key::kF1, key::kF2, key::kOther, 300, '5'}, "5", true},
        KeyCase{"up and down edit the same field again",
                {key::kUp, key::kDown, key::kShiftTab, '4'},
                "4",
                true}),
    testing::CaseName());

TEST_F(Read, InsThenSevenShowsTheIndicator) {
  backend->press({key::kIns, '7'});
  EXPECT_TRUE(readmodal(getlist()));
  EXPECT_EQ(nryears(), "7");
  // Here substr throws if the row ends before column 60, and text drops trailing blanks, so a
  // missing indicator fails the test as well.
  EXPECT_EQ(text(0).substr(60), "Ins");
  EXPECT_EQ(screen().at(0, 60).attr, 7);
  EXPECT_TRUE(insert_mode());
}

TEST_F(Read, InsTwiceBlanksTheIndicator) {
  // Something to wipe: on an empty row, blanks would prove nothing.
  draw_text(0, 60, "abc", 7);
  backend->press({key::kIns, key::kIns, key::kEnter});
  readmodal(getlist());
  EXPECT_EQ(screen().row_text(0).substr(60, 3), "   ");
  EXPECT_FALSE(insert_mode());
}

TEST_F(Read, KeyTypedDuringTheBannerAnswersTheRead) {
  backend->press('3');
  poll_keyboard();  // a poll while the banner is written
  EXPECT_EQ(typeahead().size(), 1);
  readmodal(getlist());
  EXPECT_EQ(nryears(), "3");
}

TEST_F(Read, EndedInputEndsTheReadAsEnter) {
  EXPECT_FALSE(readmodal(getlist()));
  EXPECT_EQ(nryears(), "1");
}

TEST_F(Read, CursorShownWhileWaitingAndRestoredAfter) {
  setcursor(0);
  backend->press_when_waiting(key::kEnter);
  readmodal(getlist());
  EXPECT_EQ(setcursor(), 0);  // the remembered shape is back
}

TEST_F(Read, TranscriptNoteCarriesTheAnswer) {
  backend->press('9');
  readmodal(getlist());
  ASSERT_FALSE(backend->notes.empty());
  EXPECT_EQ(backend->notes.back().text, "9");
  EXPECT_EQ(backend->notes.back().col, 49);
}

TEST_F(ConsoleTest, EmptyListReturnsFalseAndMovesTheCursor) {
  std::vector<EntryField> none;
  EXPECT_FALSE(readmodal(none));
  EXPECT_EQ(cursor(), std::make_pair(23, 0));
}

TEST_F(ConsoleTest, FieldOutsideTheScreenReadsTheSame) {
  // A second start replaces the 25-row console and points backend at the new one. Row 15 is then
  // below the last row, 11, so the field has no cells on the screen and must be edited from its
  // value alone.
  start(12, 80);
  memvars().assign(intern("NRYEARS"), Value::chr("1"));
  setpos(15, 49);
  getlist().push_back(entry_field("nryears"));
  getlist().back().display();
  backend->press('6');
  EXPECT_TRUE(readmodal(getlist()));
  EXPECT_EQ(memvars().find(intern("NRYEARS"))->text(), "6");
  EXPECT_EQ(cursor(), std::make_pair(10, 0));
}

TEST_F(ConsoleTest, WiderFieldEditsWithinItsWidth) {
  memvars().assign(intern("NAME"), Value::chr("abcd"));
  setpos(2, 2);
  getlist().push_back(entry_field("name"));
  // Right and Del take out b, leaving "acd "; End and Backspace take out d, leaving "ac  "; Home
  // and X then overwrite a. The text stays padded with blanks to its 4 places.
  backend->press(
      {key::kRight, key::kDel, key::kEnd, key::kBackspace, key::kHome, 'X', key::kEnter});
  EXPECT_TRUE(readmodal(getlist()));
  EXPECT_EQ(memvars().find(intern("NAME"))->text(), "Xc  ");
}

TEST_F(ConsoleTest, TwoFieldsEnterWalksThem) {
  memvars().assign(intern("A"), Value::chr("1"));
  memvars().assign(intern("B"), Value::chr("2"));
  setpos(1, 1);
  getlist().push_back(entry_field("a"));
  setpos(2, 1);
  getlist().push_back(entry_field("b"));
  // The x fills the first field and moves on to the second, Up and Down go back and forth, and y
  // fills the last field, which ends the read without Enter.
  backend->press({'x', key::kUp, key::kDown, 'y'});
  EXPECT_TRUE(readmodal(getlist()));
  EXPECT_EQ(memvars().find(intern("A"))->text(), "x");
  EXPECT_EQ(memvars().find(intern("B"))->text(), "y");
}

// The table layer's hook: a name the current table has binds to its field.
Value g_field = Value::chr("t");
// Gives the number of the area that has the field, or 0 for a name that is no table field.
int find_field(Symbol s) {
  return s == intern("FLD") ? 3 : 0;
}
Value get_field(int, Symbol) {
  return g_field;
}
void put_field(int area, Symbol, const Value& v) {
  EXPECT_EQ(area, 3);
  g_field = v;
}
const TableFieldAccess kAccess{&find_field, &get_field, &put_field};

TEST_F(ConsoleTest, TableFieldBindingGoesThroughTheHook) {
  set_table_field_access(&kAccess);
  // A memory variable of the same name, to show that the table field wins and the variable is not
  // written.
  memvars().assign(intern("FLD"), Value::chr("m"));
  setpos(0, 0);
  getlist().push_back(entry_field("fld"));
  backend->press('q');
  readmodal(getlist());
  // TearDown does not undo the hook, so it is taken out here, before the checks.
  set_table_field_access(nullptr);
  EXPECT_EQ(g_field.text(), "q");
  EXPECT_EQ(memvars().find(intern("FLD"))->text(), "m");
}

}  // namespace
}  // namespace tavix
