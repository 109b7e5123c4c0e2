// The delimited export: the text of each field type, visibility, the list of
// fields, the end-of-file mark and its absence.
#include "output/delim.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/valueops.h"
#include "support/error_recorder.h"
#include "support/scratch_dir.h"
#include "table/tablestore.h"

namespace tavix {
namespace {

using testing::is_error;

using namespace literals;
using testing::read_file;

const Symbol ID = intern("ID"), LABEL = intern("LABEL"), X = intern("X"), Y = intern("Y"),
             WEIGHT = intern("WEIGHT"), CLUSTER = intern("CLUSTER");

// Written in lower case although the table's fields are in upper case, as the export ignores case.
// FLAG is left out, so a line of the map has six values.
const std::vector<std::string> kMapFields = {"id", "label", "x", "y", "weight", "cluster"};

// Each test starts with the empty table vos open in area 2. TearDown closes the tables while the
// scratch directory still exists, since members are destroyed only after it.
class DelimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbselectarea(2);
    FieldDefs defs = {{Value::chr("ID"), Value::chr("N"), 4_n, 0_n},
                      {Value::chr("LABEL"), Value::chr("C"), 30_n, 0_n},
                      {Value::chr("X"), Value::chr("N"), 10_n, 4_n},
                      {Value::chr("Y"), Value::chr("N"), 10_n, 4_n},
                      {Value::chr("WEIGHT"), Value::chr("N"), 10_n, 4_n},
                      {Value::chr("CLUSTER"), Value::chr("N"), 4_n, 0_n},
                      {Value::chr("FLAG"), Value::chr("L"), 1_n, 0_n}};
    ASSERT_TRUE(dbcreate("vos", defs, true));
  }
  void TearDown() override { dbcloseall(); }

  // Leaves the new record current, so that a dbdelete or replace right after it acts on that
  // record. FLAG is not set here.
  void add(int id, const char* label, Value x, Value y, Value weight, int cluster) {
    dbappend();
    replace(ID, Value::integer(id));
    replace(LABEL, Value::chr(label));
    replace(X, x);
    replace(Y, y);
    replace(WEIGHT, weight);
    replace(CLUSTER, Value::integer(cluster));
  }

  testing::ScratchDir dir_;
  testing::ErrorRecorder errors_;
};

// Numbers get their field's decimals but no padding: 1.585 in a field N 10 4 is written as 1.5850.
// Texts lose the blanks that fill the field and are quoted, even when empty. The export leaves the
// table at its end.
TEST_F(DelimTest, LinesOfTheMapExport) {
  add(1, "Example label", -0.5_n, 0.25_n, 1.585_n, 3);
  add(7, "", 0_n, 0_n, 0.05_n, 1000);
  EXPECT_TRUE(dbdelim("temp.txt", kMapFields));
  const std::string first = "1,\"Example label\",-0.5000,0.2500,1.5850,3\r\n";
  EXPECT_EQ(first.size(), 43u);
  EXPECT_EQ(read_file("temp.txt"), first + "7,\"\",0.0000,0.0000,0.0500,1000\r\n\x1a");
  EXPECT_TRUE(eof());
  EXPECT_TRUE(errors_.empty());
}

// dbdelete must follow add(2) at once, as it marks the current record. Record 2 then drops out as
// deleted and record 3 by the filter, which leaves 1 and 4.
TEST_F(DelimTest, HiddenAndDeletedRecordsGiveNoLine) {
  add(1, "one", 0_n, 0_n, 0_n, 1);
  add(2, "two", 0_n, 0_n, 0_n, 1);
  dbdelete();
  add(3, "three", 0_n, 0_n, 0_n, 1);
  add(4, "four", 0_n, 0_n, 0_n, 1);
  dbsetfilter(Block("T", 1, [] { return Value::logical(!exact_equal(get(ID), 3_n)); }), "id <> 3");
  dbdelim("temp", {"id"});  // ".txt" is added
  EXPECT_EQ(read_file("temp.txt"), "1\r\n4\r\n\x1a");
}

// The old content goes even though no line is written, and the export still counts as done.
TEST_F(DelimTest, NothingVisibleGivesAnEmptyFileWithoutMark) {
  testing::write_file("temp.txt", "old content");
  EXPECT_TRUE(dbdelim("temp.txt", kMapFields));
  EXPECT_EQ(read_file("temp.txt"), "");
}

// The list sets the order of the values. Blanks before a name are ignored and unknown names are
// skipped; the export fails only when no name is known.
TEST_F(DelimTest, FieldListOrderCaseAndUnknownNames) {
  add(5, "Tools and parts", 1_n, 2_n, 0.5_n, 2);
  dbgoto(1);
  replace(intern("FLAG"), Value::logical(true));
  EXPECT_TRUE(dbdelim("a.txt", {"  Cluster", "nosuch", "LABEL", "id", "flag"}));
  EXPECT_EQ(read_file("a.txt"), "2,\"Tools and parts\",5,T\r\n\x1a");
  EXPECT_FALSE(dbdelim("b.txt", {"nosuch", "other"}));
  EXPECT_FALSE(testing::read_file("b.txt").size() > 0);
}

TEST_F(DelimTest, NumbersAreReRenderedNotCopied) {
  add(1, "x", 0_n, 0_n, 0_n, 1);
  dbcloseall();
  // A stored '  .5' in a field N 4 1 is written as the rule renders 0.5.
  dbselectarea(1);
  FieldDefs defs = {{Value::chr("V"), Value::chr("N"), 4_n, 1_n}};
  ASSERT_TRUE(dbcreate("n", defs, true));
  dbappend();
  dbcloseall();
  std::string bytes = read_file("n.dbf");
  // The file ends with the four bytes of the only field and one closing byte, so the field starts
  // 5 bytes before the end. The new text is also four bytes long, which leaves the layout as it
  // was.
  bytes.replace(bytes.size() - 5, 4, "  .5");
  testing::write_file("n.dbf", bytes);
  dbusearea("n");
  // An empty list exports the table's own fields. A trimmed copy of the stored bytes would give .5
  // without the leading zero.
  EXPECT_TRUE(dbdelim("n.txt", {}));
  EXPECT_EQ(read_file("n.txt"), "0.5\r\n\x1a");
}

TEST_F(DelimTest, CreateFailureAnsweredWithDefault) {
  add(1, "x", 0_n, 0_n, 0_n, 1);
  // A directory of that name makes creating the file fail. The default answer ends the attempt
  // after one error, although a retry was offered.
  std::filesystem::create_directory("dir.txt");
  EXPECT_FALSE(dbdelim("dir.txt", kMapFields));
  ASSERT_EQ(errors_.errors().size(), 1u);
  const Error& e = errors_.last();
  EXPECT_TRUE(is_error(e, {.subsystem = "DELIM",
                           .gencode = 20,
                           .subcode = 1004,
                           .filename = "dir.txt",
                           .can_retry = true,
                           .can_default = true}));
}

}  // namespace
}  // namespace tavix
