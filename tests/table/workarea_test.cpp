// Work areas and table operations: selection, opening and aliases, names,
// structure tables, create, append from, copy to, DBEVAL and movement.
#include "area_helpers.h"
#include "core/strfuncs.h"

namespace tavix::testing {
namespace {

using WorkAreaTest = TableTest;

// A table of patents: NR C 8, FILED C 10, with `n` records.
void make_ti(int n, const std::vector<int>& deleted = {}) {
  // The table is created in the current area and stays open there, which is what lets the appends
  // below reach it. ASSERT_TRUE leaves only this helper when it fails; the calling test goes on.
  ASSERT_TRUE(
      dbcreate("ti", {TableTest::def("NR", "C", 8), TableTest::def("FILED", "C", 10)}, true));
  for (int i = 1; i <= n; ++i) {
    // Each round fills the record just appended: round 1 stores "P1", padded to eight characters,
    // and "01.01.1991".
    dbappend();
    replace(sym("NR"), Value::chr(numbered("P", i)));
    replace(sym("FILED"), Value::chr(numbered("01.01.", 1990 + i)));
    // dbdelete marks the current record, so this has to follow the append in the same round. A
    // number outside 1..n marks nothing.
    for (int d : deleted)
      if (d == i) dbdelete();
  }
  // Puts the records on disk and selects area 1. A caller that wants the table must open it again,
  // and an area it had selected earlier is no longer current.
  dbcloseall();
}

// What a field definition comes down to once a table is made, so that a whole structure can be
// compared with one EXPECT_EQ.
struct FieldShape {
  std::string name;
  char type;
  int len;
  int dec;
  bool operator==(const FieldShape&) const = default;
};

// Lists the fields in table order. It uses the current area's table without a check, so a table
// must be open there.
std::vector<FieldShape> shape() {
  std::vector<FieldShape> out;
  for (const Field& f : current_area().table->fields())
    out.push_back({f.name, f.type, f.length, f.decimals});
  return out;
}

TEST_F(WorkAreaTest, SelectingAreasByNumberAndText) {
  EXPECT_EQ(current_area_number(), 1);
  // Text that starts with a digit is read as a number, past leading blanks and up to the first
  // other character. Each round starts again from area 1, so a selection that did nothing would
  // show up as 1.
  for (const char* name : {"4", " 4", "4x"}) {
    dbselectarea(1);
    dbselectarea(std::string_view(name));
    EXPECT_EQ(current_area_number(), 4) << name;
  }
  dbselectarea(65534);
  EXPECT_EQ(current_area_number(), 65534);
  dbselectarea(0);  // the lowest free area, which may be area 1
  EXPECT_EQ(current_area_number(), 1);
  // With ti open in area 1, the lowest free area from here on is 2.
  make_ti(1);
  ASSERT_TRUE(dbusearea("ti"));
  dbselectarea(std::string_view("0"));
  EXPECT_EQ(current_area_number(), 2);
  // A single letter counts through the alphabet from a = 1, so "d" is area 4.
  dbselectarea(std::string_view("d"));
  EXPECT_EQ(current_area_number(), 4);
  // "m" is the exception among the letters: not area 13 but the lowest free one, as with 0. Area 1
  // holds ti and area 4 was only selected, so the answer is 2.
  dbselectarea(std::string_view("m"));
  EXPECT_EQ(current_area_number(), 2);
  // Longer text is looked up as an alias, in either case: the table opened as "ti" has the alias
  // TI.
  dbselectarea(std::string_view("ti"));
  EXPECT_EQ(current_area_number(), 1);
  // A negative number works like 0.
  dbselectarea(-3);
  EXPECT_EQ(current_area_number(), 2);
  // One digit names that area, before it was made and after.
  for (int round = 0; round < 2; ++round) {
    // Area 1 holds a table while 9 and 7 are empty, so both kinds are selected by digit.
    for (const char* name : {"9", "1", "7"}) {
      dbselectarea(std::string_view(name));
      EXPECT_EQ(current_area_number(), name[0] - '0') << name;
    }
  }
  // Areas 7 and 9 have been selected by now but hold no table; selecting alone does not use up an
  // area, and 2 is still the lowest free.
  dbselectarea(std::string_view("0"));
  EXPECT_EQ(current_area_number(), 2);
}

TEST_F(WorkAreaTest, UnknownAliasRaisesAndRetriesTheLookup) {
  // The error offers a retry. Answering Quit turns it into RunEnd, and the single recorded error
  // below shows that the lookup was not repeated.
  recorder().reply_with(ErrorRecorder::Reply::Quit);
  EXPECT_THROW(dbselectarea(std::string_view("nosuch")), RunEnd);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_TRUE(is_error(errors()[0], {.subsystem = "BASE",
                                     .gencode = 15,
                                     .subcode = 1002,
                                     .operation = "nosuch",
                                     .can_retry = true}));
}

TEST_F(WorkAreaTest, OpeningClosesTheAreasTableFirst) {
  make_ti(1);
  dbselectarea(4);
  ASSERT_TRUE(dbcreate("other", {def("X", "C", 1)}, true));
  dbappend();
  // Area 4 still has "other" open with its new record, and nothing has closed it explicitly.
  // Opening ti in the same area has to write that table out first.
  ASSERT_TRUE(dbusearea("ti"));
  EXPECT_EQ(current_area().alias, "TI");
  // The sum is 69 bytes: file header 32, one field descriptor 32, end of header 2, one record of
  // deletion flag plus one character 2, end mark 1.
  EXPECT_EQ(read_file("other.dbf").size(), 32u + 32 + 2 + 2 + 1);  // record and header on disk
  // Byte 4 is the low byte of the record count in a dbf header; 1 shows that the header was
  // updated after the append.
  EXPECT_EQ(read_file("other.dbf")[4], 1);
}

TEST_F(WorkAreaTest, MissingTableIsAnOpenErrorAndLeavesTheAreaEmpty) {
  dbselectarea(4);
  make_ti(1);
  ASSERT_TRUE(dbusearea("ti"));
  // The old table is closed although the new one cannot be opened, so a failed open also loses
  // what the area held before.
  EXPECT_FALSE(dbusearea("nothere"));
  ASSERT_EQ(errors().size(), 1u);
  // The name was given without an extension; the error carries the file name that was really
  // looked for.
  EXPECT_TRUE(is_error(errors()[0], {.gencode = 21, .subcode = 1001, .filename = "nothere.dbf"}));
  // The innermost entry of the call stack comes first, and a built-in operation shows 0 where a
  // procedure shows its line.
  EXPECT_EQ(recorder().stacks()[0].front(), "DBUSEAREA(0)");
  EXPECT_FALSE(current_area().in_use());
  // An area without a table answers 0 here, whereas an empty table answers 1, the number of its
  // phantom record.
  EXPECT_EQ(recno(), 0);
  EXPECT_TRUE(eof() && bof());
  EXPECT_FALSE(found());
}

TEST_F(WorkAreaTest, AliasesAreCheckedAtOpen) {
  make_ti(1);
  ASSERT_TRUE(dbusearea("ti"));
  EXPECT_EQ(current_area().alias, "TI");
  // A zero gencode means the alias is accepted. "ti" is refused because area 1 uses it, "b" and
  // "M" because single letters already select areas, and these give 18. "1st" starts with a digit
  // and "a-b" holds a character that names cannot have, which gives 17. An empty alias falls back
  // to the file's name.
  struct Case {
    const char* alias;
    int gencode;
  } cases[] = {{"ti", 18}, {"b", 18}, {"M", 18}, {"1st", 17}, {"a-b", 17}, {"_ok", 0}, {"", 0}};
  // The file is written byte by byte instead of through dbcreate, so ti stays open in area 1 and
  // its alias stays taken.
  write_file("other.dbf", raw_table({{"X", 'C', 1}}, {" x"}));
  for (const Case& c : cases) {
    // Clears the errors of the previous case, so the count of one below belongs to this alias
    // alone.
    recorder().reset();
    dbselectarea(2);
    bool ok = dbusearea("other.dbf", UseArgs{false, std::string(c.alias), false, false});
    EXPECT_EQ(ok, c.gencode == 0) << c.alias;
    if (c.gencode != 0) {
      ASSERT_EQ(errors().size(), 1u) << c.alias;
      EXPECT_TRUE(is_error(
          errors()[0],
          {.subsystem = "DBCMD", .gencode = c.gencode, .subcode = c.gencode == 17 ? 1010 : 1011}))
          << c.alias;
      // A refused alias leaves nothing open, though the file itself exists and is readable.
      EXPECT_FALSE(current_area().in_use());
    }
  }
  // The default alias is the file name without directory and extension, in capitals.
  EXPECT_EQ(default_alias("dir/cos_ipc3.dbf"), "COS_IPC3");
  EXPECT_EQ(default_alias("ti"), "TI");
}

TEST_F(WorkAreaTest, NamesReadFieldsThenMemoryVariables) {
  make_ti(2);
  ASSERT_TRUE(dbusearea("ti"));
  // NRYEARS begins with the name of the field NR. Reading 3 from it below shows that names are
  // compared whole and not by their beginning.
  memvars().assign(sym("NRYEARS"), Value::integer(3));
  // This variable is hidden by the field NR as long as ti is the current table; it comes back into
  // view once area 2 is selected.
  memvars().assign(sym("NR"), Value::chr("memvar"));
  EXPECT_EQ(get(sym("nr")).text(), "P1      ");
  EXPECT_EQ(get(sym("NRYEARS")).number(), 3);
  assign(sym("NEWVAR"), Value::integer(5));  // not a field: a memory variable
  const Value* made = memvars().find(sym("NEWVAR"));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->number(), 5);
  assign(sym("NR"), Value::chr("P9"));  // a field
  EXPECT_EQ(get(sym("NR")).text(), "P9      ");
  // Area 2 has no table, so the same name now finds the memory variable, which the assignment to
  // the field left untouched.
  dbselectarea(2);
  EXPECT_EQ(get(sym("NR")).text(), "memvar");

  recorder().reply_with(ErrorRecorder::Reply::Quit);
  EXPECT_THROW(get(sym("NOWHERE")), RunEnd);
  EXPECT_TRUE(is_error(errors().back(), {.subsystem = "BASE",
                                         .gencode = 14,
                                         .subcode = 1003,
                                         .operation = "NOWHERE",
                                         .can_retry = true,
                                         .can_default = false}));
  // A replace is meant for a field only: it fails although a memory variable NR exists, where a
  // plain assign would have taken the variable.
  EXPECT_THROW(replace(sym("NR"), Value::chr("x")), RunEnd);  // area 2 holds no table
}

// An assignment gives a variable a new generation and makes one that did
// not exist; a field of the current table takes it as a field.
TEST_F(WorkAreaTest, AnAssignmentGoesToTheFieldElseTheVariable) {
  make_ti(1);
  ASSERT_TRUE(dbusearea("ti"));
  memvars().assign(sym("OLD"), Value::chr("a text longer than sixteen"));
  // Read after the first assignment and before the second, so a larger generation on OLD can only
  // come from the second one.
  const std::uint64_t g = MemVars::last_generation();
  assign(sym("OLD"), Value::integer(7));
  EXPECT_GT(memvars().generation(sym("OLD")), g);
  EXPECT_EQ(memvars().find(sym("OLD"))->number(), 7);
  assign(sym("FRESH"), Value::chr("C7"));  // not made yet
  EXPECT_EQ(memvars().find(sym("FRESH"))->text(), "C7");
  // fieldname_text(2) gives "FILED", which the eight-character field NR pads with three blanks. No
  // variable NR may appear beside it.
  assign(sym("NR"), Value::chr(fieldname_text(2)));  // a field takes the name
  EXPECT_EQ(get(sym("NR")).text(), "FILED   ");
  EXPECT_EQ(memvars().find(sym("NR")), nullptr);
}

TEST_F(WorkAreaTest, FieldnameOutsideTheFieldsIsEmpty) {
  make_ti(1);
  // make_ti has closed its table, so even number 1 names no field yet.
  EXPECT_EQ(fieldname(1), "");
  ASSERT_TRUE(dbusearea("ti"));
  EXPECT_EQ(fieldname(1), "NR");
  EXPECT_EQ(fieldname(2), "FILED");
  // Fields count from 1, and ti has two: 3 is the first number past the end.
  for (int n : {0, -1, 3}) EXPECT_EQ(fieldname(n), "") << n;
}

TEST_F(WorkAreaTest, AssignmentOnThePhantomChangesNothing) {
  make_ti(2);
  Bytes before = read_file("ti.dbf");
  ASSERT_TRUE(dbusearea("ti"));
  // From the last record, 2, one skip leads to the phantom, numbered one past the last record: 3.
  dbgobottom();
  dbskip();
  EXPECT_TRUE(eof());
  EXPECT_EQ(recno(), 3);
  replace(sym("NR"), Value::chr("changed"));
  replace(sym("NR"), Value::integer(1));  // not even a type error
  dbdelete();
  // The phantom reads as blanks in the full width of the field, also after the replaces above.
  EXPECT_EQ(get(sym("NR")).text(), "        ");
  dbcloseall();
  EXPECT_TRUE(errors().empty());
  // The whole file is compared, so a changed record count would show as well as a changed record.
  EXPECT_EQ(read_file("ti.dbf"), before);
}

TEST_F(WorkAreaTest, StructureTableRoundTrip) {
  make_ti(1);
  ASSERT_TRUE(dbusearea("ti"));
  // Writes one record per field of ti, through another area, and returns to the area and table it
  // started from.
  ASSERT_TRUE(dbcopyxstruct("temp"));
  EXPECT_EQ(current_area_number(), 1);
  EXPECT_EQ(current_area().alias, "TI");
  EXPECT_FALSE(work_area(2).in_use());  // the temporary area is empty again

  ASSERT_TRUE(dbusearea("temp"));
  EXPECT_EQ(lastrec(), 2);
  EXPECT_EQ(shape(), (std::vector<FieldShape>{{"FIELD_NAME", 'C', 10, 0},
                                              {"FIELD_TYPE", 'C', 1, 0},
                                              {"FIELD_LEN", 'N', 3, 0},
                                              {"FIELD_DEC", 'N', 3, 0}}));
  EXPECT_EQ(get(sym("FIELD_NAME")).text(), "NR        ");
  EXPECT_EQ(get(sym("FIELD_TYPE")).text(), "C");
  EXPECT_EQ(get(sym("FIELD_LEN")).number(), 8);
  EXPECT_EQ(get(sym("FIELD_DEC")).number(), 0);
  // Adds a third definition to the two copied from ti. FIELD_DEC is left unset and comes out as 0
  // decimals, and the lower-case name and type come out as capitals.
  dbappend();
  assign(sym("FIELD_NAME"), Value::chr("fyear"));
  assign(sym("FIELD_LEN"), Value::integer(4));
  assign(sym("FIELD_TYPE"), Value::chr("n"));

  // temp is still open in the current area, with the record just added, when it is named as the
  // source. FYEAR in the new structure shows that this record is seen. The new table then takes
  // over the area.
  ASSERT_TRUE(dbcreate_from("ti2", "temp"));
  EXPECT_EQ(current_area().alias, "TI2");
  EXPECT_EQ(shape(), (std::vector<FieldShape>{
                         {"NR", 'C', 8, 0}, {"FILED", 'C', 10, 0}, {"FYEAR", 'N', 4, 0}}));
  EXPECT_TRUE(eof());
  EXPECT_EQ(lastrec(), 0);
}

TEST_F(WorkAreaTest, StructureRecordDescribesALongCharacterField) {
  ASSERT_TRUE(dbcreate("st",
                       {def("FIELD_NAME", "C", 10), def("FIELD_TYPE", "C", 1),
                        def("FIELD_LEN", "N", 3), def("FIELD_DEC", "N", 3)},
                       true));
  dbappend();
  assign(sym("FIELD_NAME"), Value::chr("text"));
  assign(sym("FIELD_TYPE"), Value::chr("C"));
  // A character field's length is spread over two numbers: FIELD_LEN has the remainder and
  // FIELD_DEC the multiples of 256. Here 1 * 256 + 44 = 300, and the resulting field has no
  // decimals.
  assign(sym("FIELD_LEN"), Value::integer(44));
  assign(sym("FIELD_DEC"), Value::integer(1));
  ASSERT_TRUE(dbcreate_from("long", "st"));
  EXPECT_EQ(shape(), (std::vector<FieldShape>{{"TEXT", 'C', 300, 0}}));
  // ... and its own structure table describes it the same way.
  ASSERT_TRUE(dbcopyxstruct("st2"));
  // The way back splits 300 again into 1 * 256 and 44, so a copied structure keeps long fields.
  ASSERT_TRUE(dbusearea("st2"));
  EXPECT_EQ(get(sym("FIELD_LEN")).number(), 44);
  EXPECT_EQ(get(sym("FIELD_DEC")).number(), 1);
}

TEST_F(WorkAreaTest, CopyStructureWithoutTableWritesNothing) {
  // With no table open the call answers false and does not create an empty file.
  EXPECT_FALSE(dbcopyxstruct("temp"));
  EXPECT_FALSE(is_ordinary_file("temp.dbf"));
}

TEST_F(WorkAreaTest, DbcreateChecksTheDefinitionList) {
  // A definition needs four elements: name, type, length and decimals. A numeric length must fit
  // the single length byte of a dbf field; only character fields extend it through the decimals
  // byte, so 256 is refused for N and, in either case of the letter, for F. A name of blanks
  // counts as empty, since names are trimmed first.
  struct Case {
    const char* what;
    FieldDefs defs;
  } cases[] = {
      {"three elements", {{Value::chr("A"), Value::chr("C"), Value::integer(1)}}},
      {"name not text",
       {{Value::integer(1), Value::chr("C"), Value::integer(1), Value::integer(0)}}},
      {"length not a number",
       {{Value::chr("A"), Value::chr("C"), Value::chr("1"), Value::integer(0)}}},
      {"unknown type", {def("A", "X", 1)}},
      {"N over 255", {def("A", "N", 256)}},
      {"F over 255", {def("A", "f", 300)}},
      {"empty type", {def("A", "", 1)}},
      {"empty name", {def("   ", "C", 1)}},
      {"C of length 0", {def("A", "C", -5)}},
      {"no fields", {}},
  };
  for (const Case& c : cases) {
    recorder().reset();
    EXPECT_THROW(dbcreate("bad", c.defs, true), RunEnd) << c.what;
    // One bad list gives one error.
    ASSERT_EQ(errors().size(), 1u) << c.what;
    EXPECT_TRUE(
        is_error(errors()[0],
                 {.subsystem = "DBCMD", .gencode = 1, .subcode = 1014, .operation = "DBCREATE"}))
        << c.what;
  }
  // The list is checked before the file is made, so a refused definition leaves nothing on disk.
  EXPECT_FALSE(is_ordinary_file("bad.dbf"));
}

TEST_F(WorkAreaTest, DbcreateNormalisesNamesTypesAndLengths) {
  ASSERT_TRUE(dbcreate("n",
                       {def(" \tlongfieldname  ", "numeric", 5, -2), def("d", "d", 20),
                        def("l", "L", 9), def("i", "I", 5), def("m", "M", 7)},
                       true));
  EXPECT_EQ(shape(), (std::vector<FieldShape>{{"LONGFIELDN", 'N', 5, 0},
                                              {"D", 'D', 8, 0},
                                              {"L", 'L', 1, 0},
                                              {"I", 'I', 4, 0},
                                              {"M", 'M', 10, 0}}));
  EXPECT_EQ(current_area().alias, "N");
}

TEST_F(WorkAreaTest, TooManyFieldsOrTooLongARecordIsACreateError) {
  FieldDefs many;
  // The header size is a 16-bit number in a dbf file: 34 + 2047 * 32 = 65538 is too large, while
  // 34 + 2046 * 32 = 65506 still fits.
  for (int i = 0; i < 2047; ++i) many.push_back(def(numbered("F", i).c_str(), "C", 1));
  EXPECT_THROW(dbcreate("many", many, true), RunEnd);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_TRUE(is_error(
      errors()[0], {.subsystem = "DBFNTX", .gencode = 20, .subcode = 1021, .filename = "many"}));
  // The deletion flag takes one more byte, so this record would be 65536 bytes long, one more than
  // its 16-bit size can hold.
  EXPECT_THROW(dbcreate("wide", {def("A", "C", 65535)}, true), RunEnd);
  EXPECT_TRUE(is_error(errors().back(), {.subcode = 1021}));
  many.pop_back();  // 2046 fields fit
  EXPECT_TRUE(dbcreate("many", many, true));
}

TEST_F(WorkAreaTest, AppendFromCarriesDeletedFlagsAndMatchesByName) {
  make_ti(3, {2});
  ASSERT_TRUE(
      dbcreate("ti2", {def("NR", "C", 8), def("FILED", "C", 10), def("FYEAR", "N", 4)}, true));
  // Adds the records of ti to the open table ti2. The source is opened in a free area, here 2, and
  // that area is given back afterwards. FYEAR has no counterpart in ti, so the block below fills
  // it.
  ASSERT_TRUE(dbapp("ti"));
  EXPECT_EQ(lastrec(), 3);
  EXPECT_EQ(recno(), 3);  // on the last appended record
  EXPECT_FALSE(eof());
  EXPECT_FALSE(work_area(2).in_use());
  dbeval(Block("T", 1, [] {
    std::string filed = get(sym("FILED")).text();
    // Characters 6 to 9 of "01.01.1991" are the year, so record 1 gets 1991.
    replace(sym("FYEAR"), Value::integer(std::stoi(filed.substr(6, 4))));
    return Value();
  }));
  std::vector<std::string> seen;
  // dbeval ends on the phantom, so reading the records again has to start with dbgotop.
  for (dbgotop(); !eof(); dbskip()) {
    seen.push_back(get(sym("NR")).text() + "|" +
                   std::to_string(static_cast<int>(get(sym("FYEAR")).number())) +
                   (current_area().table->deleted() ? "*" : ""));
  }
  // Record 2 is copied in spite of its deletion mark, keeps the mark, and was visited by the block
  // as well.
  EXPECT_EQ(seen, (std::vector<std::string>{"P1      |1991", "P2      |1992*", "P3      |1993"}));
}

TEST_F(WorkAreaTest, AppendFromIdenticalStructureCopiesBytes) {
  make_ti(4, {3});
  ASSERT_TRUE(dbcreate("same", {def("NR", "C", 8), def("FILED", "C", 10)}, true));
  ASSERT_TRUE(dbapp("ti"));
  dbcloseall();
  Bytes a = read_file("ti.dbf"), b = read_file("same.dbf");
  // The first 32 bytes, which hold the date of writing, are left out; what follows is the field
  // descriptors, the records with their flags, and the end mark.
  EXPECT_EQ(Bytes(a.begin() + 32, a.end()), Bytes(b.begin() + 32, b.end()));
}

TEST_F(WorkAreaTest, AppendFromConvertsValuesAndFlagsThoseThatDoNotFit) {
  ASSERT_TRUE(dbcreate("src", {def("N", "N", 6, 2), def("C", "C", 5), def("X", "C", 1)}, true));
  dbappend();
  // The value is rounded at each store: 123.456 becomes 123.46 in N 6 2 and then 123.5 in N 5 1.
  // The two tables have their fields in different orders, so the copy has to go by name.
  replace(sym("N"), Value::real(123.456, 10, 3));
  replace(sym("C"), Value::chr("abcde"));
  dbappend();
  // This fits N 6 2 exactly, but one decimal makes it 1000.0, six characters for a field of five.
  replace(sym("N"), Value::real(999.99, 10, 2));
  dbcloseall();
  ASSERT_TRUE(dbcreate("dst", {def("C", "C", 3), def("N", "N", 5, 1)}, true));
  ASSERT_TRUE(dbapp("src"));
  ASSERT_EQ(errors().size(), 1u);  // 999.99 does not fit N 5 1
  EXPECT_TRUE(is_error(errors()[0], {.gencode = 34, .operation = "N"}));
  dbgoto(1);
  EXPECT_EQ(get(sym("N")).number(), 123.5);
  EXPECT_EQ(get(sym("C")).text(), "abc");
  EXPECT_FALSE(current_area().table->deleted());
  // The record that did not fit is appended all the same, but marked deleted and with its number
  // filled with asterisks.
  dbgoto(2);
  EXPECT_TRUE(current_area().table->deleted());
  std::string_view raw;
  // Asterisks are no number, so the stored bytes are looked at directly.
  ASSERT_TRUE(field_bytes(sym("N"), raw));
  EXPECT_EQ(raw, "*****");
}

TEST_F(WorkAreaTest, AppendFromWithoutCommonFieldsAppendsNothing) {
  make_ti(2);
  ASSERT_TRUE(dbcreate("other", {def("Y", "N", 4)}, true));
  // Having no field in common is not an error: the answer is false and no blank records are added.
  // A source that does not exist gives false too, but with an open error.
  EXPECT_FALSE(dbapp("ti"));
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(lastrec(), 0);
  EXPECT_FALSE(dbapp("missing"));
  EXPECT_TRUE(is_error(errors().back(), {.gencode = 21}));
  dbselectarea(5);
  EXPECT_THROW(dbapp("ti"), RunEnd);
  EXPECT_TRUE(is_error(errors().back(), {.gencode = 35, .operation = "APPEND FROM"}));
}

TEST_F(WorkAreaTest, CopyToKeepsRecordsAndDeletedFlagsAndEndsAtTheEnd) {
  make_ti(3, {2});
  ASSERT_TRUE(dbusearea("ti"));
  ASSERT_TRUE(dbcopy("vos"));
  EXPECT_TRUE(eof());
  // The copy reads to the end and leaves the source on its phantom, 3 + 1.
  EXPECT_EQ(recno(), 4);
  EXPECT_FALSE(work_area(2).in_use());
  dbcloseall();
  Bytes a = read_file("ti.dbf"), b = read_file("vos.dbf");
  // Bytes 4 to 11 hold the record count, header size and record size. Bytes 1 to 3 are the date of
  // writing and are passed over.
  EXPECT_EQ(Bytes(a.begin() + 4, a.begin() + 12), Bytes(b.begin() + 4, b.begin() + 12));
  EXPECT_EQ(Bytes(a.begin() + 32, a.end()), Bytes(b.begin() + 32, b.end()));
  dbselectarea(3);
  EXPECT_THROW(dbcopy("x"), RunEnd);
  EXPECT_TRUE(is_error(errors().back(), {.operation = "COPY TO"}));
}

TEST_F(WorkAreaTest, CopyToWalksThroughTheFilter) {
  make_ti(5);
  ASSERT_TRUE(dbusearea("ti"));
  // The block asks for recno() of the current area, so it must run with the source selected and
  // not the copy. It lets through records 1, 3 and 5.
  dbsetfilter(Block("T", 1, [] { return Value::logical(recno() % 2 == 1); }), "odd");
  ASSERT_TRUE(dbcopy("odd"));
  ASSERT_TRUE(dbusearea("odd"));
  EXPECT_EQ(lastrec(), 3);
  // The copy numbers its records afresh: the third one is the source's record 5.
  dbgoto(3);
  EXPECT_EQ(get(sym("NR")).text(), "P5      ");
}

TEST_F(WorkAreaTest, DbevalVisitsEveryRecordAndStopsOnThePhantom) {
  make_ti(0);
  ASSERT_TRUE(dbusearea("ti"));
  int calls = 0;
  Block count("T", 7, [&] {
    ++calls;
    return Value();
  });
  dbeval(count);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(eof());
  make_ti(4, {1});
  ASSERT_TRUE(dbusearea("ti"));
  // calls is still 0 from the empty table, so 4 counts this walk alone. Record 1 is deleted and
  // still visited.
  dbeval(count);
  EXPECT_EQ(calls, 4);
  EXPECT_TRUE(eof());
  // A block without code is an argument error, raised even though a table is open.
  EXPECT_THROW(dbeval(Block()), RunEnd);
  EXPECT_TRUE(is_error(errors().back(), {.subcode = 2019}));
}

// A block that declares what it reads and assigns runs once per class of
// the bytes it reads and the others get the bytes it left: the same table,
// the same errors and the same end as running it on every record. The cases
// a class must not be taken for: a store that fails (Default keeps the
// asterisks: every record of that class raises it), and an assignment made
// only for some records (the others keep their own bytes).
TEST_F(WorkAreaTest, DbevalOfADeclaredBlockLeavesWhatTheWalkLeaves) {
  const Symbol a = intern("A"), b = intern("B"), c = intern("C");
  auto make = [&](const std::string& name) {
    ASSERT_TRUE(dbcreate(name, {def("A", "C", 3), def("B", "N", 2), def("C", "C", 2)}, true));
    // Nine records fall into four classes by A: "5" three times, "123", "x" and "7" twice each. C
    // gets a different digit in each record, so bytes copied wrongly from one record of a class to
    // another would show.
    const char* texts[] = {"5", "123", "x", "5", "7", "123", "x", "7", "5"};
    int k = 0;
    for (const char* t : texts) {
      dbappend();
      replace(a, Value::chr(t));
      replace(c, Value::chr(std::to_string(k++)));
    }
  };
  auto body = [a, b, c] {
    assign(b, val(get(a)));                                    // "123" does not fit N 2
    if (get(a).text()[0] == 'x') assign(c, Value::chr("xx"));  // only some records
    return Value();
  };
  make("each");
  dbeval(Block("T", 1, body));
  // The recorder keeps counting over both runs, so the second run's share is the total less this
  // number.
  const std::size_t each_errors = errors().size();
  const Where each_end = where();
  make("once");
  // Only A decides what the body does, so it is the only field to declare as read. A field read
  // but not declared would put records together that need different results.
  dbeval(Block("T", 1, body).reads({a}).writes({b, c}));
  EXPECT_EQ(errors().size() - each_errors, each_errors);
  EXPECT_EQ(where(), each_end);
  // Both tables must be closed before their files are compared, as records may not be on disk
  // until then.
  dbcloseall();
  EXPECT_EQ(read_file("once.dbf"), read_file("each.dbf"));
}

TEST_F(WorkAreaTest, ErrorsInsideDbevalShowTheBlockAndTheOperation) {
  make_ti(1);
  ASSERT_TRUE(dbusearea("ti"));
  recorder().reply_with(ErrorRecorder::Reply::Quit);
  // Adds a procedure to the call stack, and p.at(57) sets the line it shows there.
  Procedure p("TAVIX");
  p.at(57);
  EXPECT_THROW(dbeval(Block("TAVIX", 57, [] { return get(sym("NOPE")); })), RunEnd);
  ASSERT_EQ(recorder().stacks().size(), 1u);
  // From the inside out: the block, marked (b) with the name and line it was given, the operation
  // running it, and the procedure that called that operation.
  EXPECT_EQ(recorder().stacks()[0],
            (std::vector<std::string>{"(b)TAVIX(57)", "DBEVAL(0)", "TAVIX(57)"}));
}

TEST_F(WorkAreaTest, OperationsWithoutTableRaiseWorkareaNotInUse) {
  struct Case {
    const char* op;
    std::function<void()> run;
  } cases[] = {
      {"DBAPPEND", [] { dbappend(); }},
      {"DBDELETE", [] { dbdelete(); }},
      {"__DBPACK", [] { dbpack(); }},
      {"DBEVAL", [] { dbeval(Block("T", 1, [] { return Value(); })); }},
      {"DBGOTO", [] { dbgoto(1); }},
      {"DBGOTOP", [] { dbgotop(); }},
      {"DBGOBOTTOM", [] { dbgobottom(); }},
      {"DBSKIP", [] { dbskip(); }},
  };
  for (const Case& c : cases) {
    recorder().reset();
    EXPECT_THROW(c.run(), RunEnd) << c.op;
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_TRUE(is_error(
        errors()[0], {.subsystem = "DBCMD", .gencode = 35, .subcode = 2001, .operation = c.op}));
  }
  // Questions about position, unlike the operations above, answer 0 without a table instead of
  // raising an error.
  EXPECT_EQ(lastrec(), 0);
  EXPECT_EQ(recno(), 0);
}

TEST_F(WorkAreaTest, CloseAllEmptiesEveryAreaAndSelectsAreaOne) {
  make_ti(2);
  dbselectarea(4);
  ASSERT_TRUE(dbusearea("ti"));
  // The new record belongs to a table in an area that is no longer current when dbcloseall runs.
  // The count of 3 in the header below shows that it was written all the same.
  dbappend();
  dbselectarea(7);
  ASSERT_TRUE(dbcreate("rao", {def("YEAR", "N", 4)}, true));
  dbcloseall();
  EXPECT_EQ(current_area_number(), 1);
  EXPECT_FALSE(work_area(4).in_use());
  EXPECT_FALSE(work_area(7).in_use());
  EXPECT_EQ(read_file("ti.dbf")[4], 3);
  EXPECT_EQ(find_alias("RAO"), nullptr);
}

// ---- Movement ---------------------------------------------------------------

class MovementTest : public TableTest {
 protected:
  // make_ti closes its table, so it is opened again here. Each movement test thus starts in area 1
  // on record 1 of ten.
  void SetUp() override {
    TableTest::SetUp();
    make_ti(10);
    ASSERT_TRUE(dbusearea("ti"));
  }
  // The block copies the list, because the filter goes on being asked after this call has
  // returned. An empty list hides every record.
  void show_only(std::vector<int> visible) {
    dbsetfilter(Block("T", 1,
                      [visible] {
                        for (int r : visible)
                          if (recno() == r) return Value::logical(true);
                        return Value::logical(false);
                      }),
                "filter");
  }
  void expect_at(std::int64_t rec, bool bof_flag, bool eof_flag) {
    EXPECT_EQ(recno(), rec);
    EXPECT_EQ(bof(), bof_flag);
    EXPECT_EQ(eof(), eof_flag);
  }
};

TEST_F(MovementTest, GotoAndSkipWithoutFilter) {
  expect_at(1, false, false);
  // A number outside 1..10 leads to the phantom, 11, with both flags set.
  dbgoto(0);
  expect_at(11, true, true);
  EXPECT_EQ(get(sym("NR")).text(), "        ");
  dbgoto(11);
  expect_at(11, true, true);
  dbgoto(5);
  expect_at(5, false, false);
  // 5 - 10 would lie before the first record: the move stops on record 1 and sets bof.
  dbskip(-10);
  expect_at(1, true, false);
  dbskip(3);
  expect_at(4, false, false);
  // Skipping past the end sets eof alone, whereas dbgoto to the same phantom sets both flags.
  dbskip(100);
  expect_at(11, false, true);
  // A step back from the phantom lands on the last record and clears eof.
  dbskip(-1);
  expect_at(10, false, false);
  dbskip(0);
  expect_at(10, false, false);
  dbgotop();
  dbskip(-1);
  expect_at(1, true, false);
  EXPECT_THROW(dbgoto(Value()), RunEnd);
  EXPECT_TRUE(is_error(errors().back(), {.subcode = 1003}));
  EXPECT_THROW(dbgoto(Value::chr("3")), RunEnd);
  EXPECT_TRUE(is_error(errors().back(), {.gencode = 33}));
}

TEST_F(MovementTest, FilterShowingThreeAndSeven) {
  show_only({3, 7});
  dbgotop();
  expect_at(3, false, false);
  dbskip();
  expect_at(7, false, false);
  dbskip();
  expect_at(11, false, true);
  dbskip(-1);
  expect_at(7, false, false);
  dbgobottom();
  expect_at(7, false, false);
  dbskip(-1);
  expect_at(3, false, false);
  // There is no visible record before 3, so the position stays on 3, not on the hidden record 1,
  // and bof is set.
  dbskip(-1);
  expect_at(3, true, false);
  dbgoto(5);  // go to ignores the filter
  expect_at(5, false, false);
}

TEST_F(MovementTest, FilterHidingEverything) {
  show_only({});
  dbgotop();
  expect_at(11, true, true);
  dbgobottom();
  expect_at(11, true, true);
}

TEST_F(MovementTest, NewFilterLeavesTheCurrentRecordUntilTheNextMove) {
  dbgoto(4);
  show_only({6});
  // Setting the filter does not move, even though record 4 is now hidden.
  expect_at(4, false, false);
  dbskip();
  expect_at(6, false, false);
  dbclearfilter();
  dbskip();
  expect_at(7, false, false);
}

TEST_F(MovementTest, EmptyTableShowsThePhantom) {
  make_ti(0);
  ASSERT_TRUE(dbusearea("ti"));
  // With no records the phantom is number 1, and both flags are set right after opening.
  expect_at(1, true, true);
  dbskip(-1);
  expect_at(1, true, true);
  // A forward skip clears bof even though there is nowhere to go; the step back before it kept the
  // flag.
  dbskip(1);
  expect_at(1, false, true);
  dbgobottom();
  expect_at(1, true, true);
}

TEST_F(MovementTest, AppendShowsTheNewRecord) {
  dbgoto(0);
  // The former phantom number 11 becomes a real record, and both flags set by dbgoto(0) are
  // cleared.
  dbappend();
  expect_at(11, false, false);
  EXPECT_FALSE(found());
  EXPECT_EQ(lastrec(), 11);
}

}  // namespace
}  // namespace tavix::testing
