// The map-file reader on what tavix writes and on what it must refuse.
#include "view/mapfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "view/viewerror.h"

namespace tavix::view {
namespace {

// Feeds the map-file reader byte strings made of this header and hand-written lines, and checks
// the classes or the refusal that comes out. Most tests call parse_map directly; the last one goes
// through a real file and read_map_file. Tables of cases hold the variants, and error_of turns a
// refusal into plain text so that it can be compared.
const std::string kHeaderLf = "id,label,x,y,normalized weight,cluster\n";

// The expected messages below rely on the file name given here. If nothing is refused, the
// fallback text matches none of them and the test fails; exceptions of other types pass through to
// the test framework.
std::string error_of(const std::string& bytes) {
  try {
    parse_map(bytes, "vos31995.txt");
  } catch (const ViewError& e) {
    return e.what();
  }
  return "(no error)";
}

struct BodyCase {
  const char* name;
  std::string bytes;
  size_t classes;
};

// The endings the copy into the map file can leave, and bodies without lines.
TEST(MapFile, EmptyBodiesAndEndings) {
  // Has no line end of its own, so that each case can add the one it is about.
  const std::string line = "1,\"Agriculture\",-0.5000,0.2500,1.5850,1";
  const std::vector<BodyCase> cases = {
      {"header only, no line end", "id,label,x,y,normalized weight,cluster", 0},
      {"header and LF", kHeaderLf, 0},
      {"header, LF and a blank", kHeaderLf + " ", 0},
      {"header, LF and byte 26", kHeaderLf + "\x1a", 0},
      {"one line with CR LF", kHeaderLf + line + "\r\n", 1},
      {"last line without line end", kHeaderLf + line + "\r\n" + line, 2},
      {"trailing blank after the last line end", kHeaderLf + line + "\r\n" + line + "\r\n ", 2},
      {"byte 26 kept by a short copy", kHeaderLf + line + "\r\n\x1a", 1},
      {"header ending in CR LF", "id,label,x,y,normalized weight,cluster\r\n" + line, 1},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The bytes are passed in directly; no file m.txt is needed.
    EXPECT_EQ(parse_map(c.bytes, "m.txt").size(), c.classes);
  }
}

TEST(MapFile, FieldsOfAPresentAndAnAbsentClass) {
  auto classes = parse_map(kHeaderLf +
                               "1,\"Example label\",-0.5000,0.2500,1.5850,3\r\n"
                               "7,\"\",0.0000,0.0000,0.0500,1000\r\n",
                           "m.txt");
  // Stops the test before the indexing below could run past the end.
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes[0].id, 1);
  EXPECT_EQ(classes[0].label, "Example label");
  EXPECT_DOUBLE_EQ(classes[0].x, -0.5);
  EXPECT_DOUBLE_EQ(classes[0].y, 0.25);
  EXPECT_DOUBLE_EQ(classes[0].weight, 1.585);
  EXPECT_EQ(classes[0].cluster, 3);
  EXPECT_FALSE(classes[0].absent());
  EXPECT_EQ(classes[1].label, "");
  EXPECT_DOUBLE_EQ(classes[1].weight, 0.05);
  // This class has both the small weight 0.05 and cluster 1000; the test does not show which of
  // them makes it absent.
  EXPECT_TRUE(classes[1].absent());
}

// Labels are quoted but not escaped: the line is read from both ends.
TEST(MapFile, LabelsWithCommasQuotesAndHighBytes) {
  struct Case {
    std::string field;
    std::string label;
  };
  // In 12,"1,2,3,4,5",1.0000,2.0000,3.0000,4 the first comma ends the id, and the last four commas
  // cut off x, y, weight and cluster. What is left between them is the label, which loses only its
  // outer quotes. So three quotes in a row stand for a label of one quote.
  const std::vector<Case> cases = {
      {"\"Agriculture, forestry\"", "Agriculture, forestry"},
      {"\"Say \"hi\"\"", "Say \"hi\""},
      {"\"\"\"", "\""},
      {"\"\"\"\"", "\"\""},
      {"\"a\",\"b\"", "a\",\"b"},
      {"\"1,2,3,4,5\"", "1,2,3,4,5"},
      {"\"Caf\x82 \xb3\"", "Caf\x82 \xb3"},
      {"\"Toolsand parts\"", "Toolsand parts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto classes = parse_map(kHeaderLf + "12," + c.field + ",1.0000,2.0000,3.0000,4\r\n", "m.txt");
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0].id, 12);
    EXPECT_EQ(classes[0].label, c.label);
    EXPECT_DOUBLE_EQ(classes[0].x, 1);
    EXPECT_DOUBLE_EQ(classes[0].weight, 3);
    EXPECT_EQ(classes[0].cluster, 4);
  }
}

TEST(MapFile, NumbersWithTheirFieldsDecimals) {
  // An ID or CLUSTER field with decimals exports "7.00": still whole.
  auto classes = parse_map(kHeaderLf + "7.00,\"x\",+1,-2.5,0,2.00\r\n", "m.txt");
  // The same line shows that a leading plus sign and a weight of exactly 0 are accepted.
  ASSERT_EQ(classes.size(), 1u);
  EXPECT_EQ(classes[0].id, 7);
  EXPECT_EQ(classes[0].cluster, 2);
  EXPECT_DOUBLE_EQ(classes[0].y, -2.5);
}

// Every refusal names the file and, for a line, its number (header = line 1).
TEST(MapFile, MalformedFilesAndLines) {
  // Placed before a bad line to move its number: the header is 1, this line is 2, the bad one is
  // 3.
  const std::string good = "1,\"A\",0.1,0.2,1.0,1\r\n";
  struct Case {
    std::string bytes;
    // Only a part of the full message, so most entries leave out the file name.
    std::string message;
  };
  // An empty line between two good ones is refused, although the test of endings lets a blank or
  // byte 26 pass after the last line end. The text nan needs its own refusal because common number
  // parsers such as strtod accept it. The control byte in the last case must come out as a
  // question mark.
  const std::vector<Case> cases = {
      {"", "vos31995.txt: the file is empty (no header line)"},
      {"id,label,x,y,weight,cluster\n", "vos31995.txt: line 1: not a map file header"},
      {kHeaderLf + good + "1,\"A\",0.1,0.2,1.0\r\n", "vos31995.txt: line 3: expected id,"},
      {kHeaderLf + good + good + "garbage\r\n", "vos31995.txt: line 4: expected id,"},
      {kHeaderLf + "1,A,0.1,0.2,1.0,1\r\n", "line 2: the label is not in double quotes"},
      {kHeaderLf + "x,\"A\",0.1,0.2,1.0,1\r\n", "line 2: id is not a whole number: 'x'"},
      {kHeaderLf + "1,\"A\",abc,0.2,1.0,1\r\n", "line 2: x is not a number: 'abc'"},
      {kHeaderLf + "1,\"A\",0.1,,1.0,1\r\n", "line 2: y is not a number"},
      {kHeaderLf + "1,\"A\",0.1,0.2,1.0,1.5\r\n", "line 2: the cluster is not a whole number"},
      {kHeaderLf + "1,\"A\",0.1,0.2,-1.0,1\r\n", "line 2: the weight is negative"},
      {kHeaderLf + "1,\"A\",0.1,0.2,nan,1\r\n", "line 2: the weight is not a number"},
      {kHeaderLf + good + "\r\n" + good, "vos31995.txt: line 3: empty line"},
      {kHeaderLf + "1,\"A\",0.1,0.2\x01,1.0,1\r\n", "line 2: y is not a number: '0.2?'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string message = error_of(c.bytes);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    // Holds even though the messages quote pieces of the input.
    EXPECT_EQ(message.find('\n'), std::string::npos) << "one line";
  }
}

TEST(MapFile, ReadsAFileAndNamesAMissingOne) {
  testing::ScratchDir dir;
  testing::write_file("vos41999.txt", kHeaderLf + "3,\"B\",1,2,3,4\r\n");
  EXPECT_EQ(read_map_file("vos41999.txt", "vos41999.txt").size(), 1u);
  try {
    // The first argument is the path to open, the second the name to show; they differ here to
    // prove that the message uses the second.
    read_map_file("vos41998.txt", "here/vos41998.txt");
    FAIL() << "no error";
  } catch (const ViewError& e) {
    EXPECT_STREQ(e.what(), "cannot read here/vos41998.txt: No such file or directory");
  }
}

}  // namespace
}  // namespace tavix::view
