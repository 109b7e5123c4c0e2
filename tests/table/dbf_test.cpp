// The table file: the bytes written on create, append, replace and pack, the
// variants accepted on open, and the field encodings.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>
#include <random>

#include "table/dbf.h"
#include "table_fixture.h"

namespace tavix::testing {
namespace {

// The suite checks a table file from both sides: tests run the store's own create, append, replace
// and pack and then look at the bytes on disk, or write a hand-made image and open it through the
// store. Small readers and builders of little-endian bytes serve both directions, and the decode
// and bad-input tables feed one parameterized test each. Later tests work on the Table object of
// the current area, comparing values read through its cache with a fresh decode of the record
// bytes. Fault counters and armed failures show when reads and writes happen and how errors end a
// run. A file's bytes are mostly compared after dbcloseall, because changed records may wait in
// memory until then.
std::uint32_t le32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint32_t le16(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8);
}

// The header holds the date as year, month and day in bytes 1 to 3. tm_year counts from 1900, so
// 2024 is stored as 124, and tm_mon counts from 0, hence the plus one. The local date is used, not
// UTC.
void expect_today(const Bytes& b) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  EXPECT_EQ(b[1], tm.tm_year % 256);
  EXPECT_EQ(b[2], tm.tm_mon + 1);
  EXPECT_EQ(b[3], tm.tm_mday);
}

using DbfTest = TableTest;

// Two descriptors give a header of 32 + 2 * 32 + 2 = 98 bytes, the last two being 0x0D and 0x00.
// With no records, the end mark 0x1A follows at once, which makes 99. The record length of 15 is
// one byte for the deletion flag plus 10 and 4. The names and the type given in lower case must
// come out in upper case.
TEST_F(DbfTest, NewTableHasExactHeaderDescriptorsTerminatorAndMark) {
  make_table("t", {def("nr", "C", 10), def("fyear", "n", 4)});
  for (int pass = 0; pass < 2; ++pass) {  // as created, and after the close
    Bytes b = read_file("t.dbf");
    ASSERT_EQ(b.size(), 99u);
    EXPECT_EQ(b[0], 0x03);
    expect_today(b);
    EXPECT_EQ(le32(b, 4), 0u);
    EXPECT_EQ(le16(b, 8), 98u);
    EXPECT_EQ(le16(b, 10), 15u);
    for (int i = 12; i < 32; ++i) EXPECT_EQ(b[i], 0) << i;
    // The explicit length 11 keeps the zero bytes in the expected string; without it the literal
    // would end after NR and the padding of the name would go unchecked.
    EXPECT_EQ(std::string(b.begin() + 32, b.begin() + 43), std::string("NR\0\0\0\0\0\0\0\0\0", 11));
    EXPECT_EQ(b[32 + 11], 'C');
    EXPECT_EQ(b[32 + 16], 10);
    EXPECT_EQ(std::string(b.begin() + 64, b.begin() + 69), "FYEAR");
    EXPECT_EQ(b[64 + 11], 'N');
    EXPECT_EQ(b[64 + 16], 4);
    EXPECT_EQ(b[64 + 17], 0);
    EXPECT_EQ(b[96], 0x0D);
    EXPECT_EQ(b[97], 0x00);
    EXPECT_EQ(b[98], 0x1A);
    dbcloseall();
  }
}

// The header ends at 98, so the only record has its deletion flag at 98, ten blanks of the
// untouched NR field at 99 to 108, 1998 at 109 to 112, and the end mark moves to 113.
TEST_F(DbfTest, AppendAndCloseWritesRecordCountDateAndMark) {
  make_table("t", {def("NR", "C", 10), def("FYEAR", "N", 4)});
  dbappend();
  replace(sym("FYEAR"), Value::integer(1998));
  dbcloseall();
  Bytes b = read_file("t.dbf");
  ASSERT_EQ(b.size(), 98u + 15 + 1);
  EXPECT_EQ(le32(b, 4), 1u);
  expect_today(b);
  EXPECT_EQ(b[98], ' ');
  EXPECT_EQ(std::string(b.begin() + 99, b.begin() + 113), "          1998");
  EXPECT_EQ(b[113], 0x1A);
}

// The header length must fit its two bytes even with many fields: 32 + 630 * 32 + 2 = 20194. The
// record length is 1 + 630 * 8 = 5041. C1 was never stored to, yet its value carries the width 8
// and the 4 decimals of its definition.
TEST_F(DbfTest, SixHundredThirtyNumericFieldsOpenAndRead) {
  FieldDefs defs;
  for (int i = 1; i <= 630; ++i) defs.push_back(def(numbered("C", i).c_str(), "N", 8, 4));
  make_table("cos", defs);
  dbappend();
  replace(sym("C630"), Value::real(0.25, 10, 2));
  dbcloseall();
  Bytes b = read_file("cos.dbf");
  EXPECT_EQ(le16(b, 8), 20194u);
  EXPECT_EQ(le16(b, 10), 5041u);
  ASSERT_TRUE(dbusearea("cos"));
  EXPECT_EQ(lastrec(), 1);
  EXPECT_EQ(fieldname(630), "C630");
  EXPECT_DOUBLE_EQ(get(sym("C630")).number(), 0.25);
  EXPECT_EQ(get(sym("C1")).width(), 8);
  EXPECT_EQ(get(sym("C1")).decimals(), 4);
}

// A character length above 255 is split over two descriptor bytes: 300 = 1 * 256 + 44, so the
// length byte holds 44 and the decimals byte holds 1. The text stored has 301 characters, one too
// many, which drops the final z.
TEST_F(DbfTest, LongCharacterFieldKeepsHighLengthByteInDecimals) {
  make_table("long", {def("TEXT", "C", 300)});
  dbappend();
  replace(sym("TEXT"), Value::chr(std::string(299, 'x') + "yz"));
  dbcloseall();
  Bytes b = read_file("long.dbf");
  EXPECT_EQ(b[32 + 16], 44);
  EXPECT_EQ(b[32 + 17], 1);
  ASSERT_TRUE(dbusearea("long"));
  Value v = get(sym("TEXT"));
  EXPECT_EQ(v.text().size(), 300u);
  EXPECT_EQ(v.text().back(), 'y');  // cut to the length
}

// Twelve records are written under a header made with the count 10. If the count were taken from
// the header, record 12 would be the phantom and read blank; it must read as a + 11, the letter l.
TEST_F(DbfTest, RecordCountComesFromTheFileSizeNotTheHeader) {
  std::vector<std::string> recs;
  for (int i = 0; i < 12; ++i) recs.push_back({' ', static_cast<char>('a' + i)});
  Bytes b = raw_table({{"X", 'C', 1}}, recs, 0x03, 10);
  b.pop_back();  // a missing end-of-file mark changes nothing either
  write_file("stale.dbf", b);
  ASSERT_TRUE(dbusearea("stale"));
  EXPECT_EQ(lastrec(), 12);
  dbgoto(12);
  EXPECT_EQ(get(sym("X")).text(), "l");
}

TEST_F(DbfTest, VersionSevenIsWrittenBackAsThree) {
  write_file("v7.dbf", raw_table({{"X", 'C', 2}}, {" ab"}, 0x07));
  ASSERT_TRUE(dbusearea("v7"));
  // The append is what makes the header be written again, and with it the version byte. The new
  // size is 66 bytes of header, two records of 3 bytes and the end mark.
  dbappend();
  dbcloseall();
  Bytes b = read_file("v7.dbf");
  EXPECT_EQ(b[0], 0x03);
  EXPECT_EQ(le32(b, 4), 2u);
  EXPECT_EQ(b.size(), 32u + 32 + 2 + 2 * 3 + 1);
}

// Storing into an existing record changes neither the record count nor the structure, so the first
// 32 bytes must stay as they were, the date and the odd byte 28 included. Records are 1 + 2 + 3 =
// 6 bytes long after a header of 98, which puts the second one at 104 to 109.
TEST_F(DbfTest, ReplacingAFieldLeavesTheHeaderAlone) {
  Bytes orig = raw_table({{"X", 'C', 2}, {"N", 'N', 3}}, {" ab  1", " cd  2"}, 0x03);
  orig[28] = 0x05;  // bit 0 set, other bits dropped on a rewrite only
  write_file("r.dbf", orig);
  ASSERT_TRUE(dbusearea("r"));
  dbgoto(2);
  replace(sym("N"), Value::integer(7));
  // Going to record 1 and back shows that the change belongs to record 2 alone and outlives a move
  // of the pointer.
  dbgoto(1);
  EXPECT_EQ(get(sym("N")).number(), 1);
  dbgoto(2);
  EXPECT_EQ(get(sym("N")).number(), 7);
  dbcloseall();
  Bytes b = read_file("r.dbf");
  ASSERT_EQ(b.size(), orig.size());
  for (int i = 0; i < 32; ++i) EXPECT_EQ(b[i], orig[i]) << i;
  EXPECT_EQ(std::string(b.begin() + 104, b.begin() + 110), " cd  7");
}

// An append forces the header rewrite that a plain replace does not. Bytes 12 to 27 and 29 to 31
// must pass through unchanged, while byte 28 is masked to its lowest bit: 0x07 becomes 1.
TEST_F(DbfTest, HeaderRewriteKeepsReservedBytesAndBitZeroOfByte28) {
  Bytes orig = raw_table({{"X", 'C', 1}}, {" a"}, 0x03);
  for (int i = 12; i < 28; ++i) orig[i] = static_cast<unsigned char>(i);
  orig[28] = 0x07;
  orig[29] = 0x57;  // code-page mark
  orig[30] = 0xAA;
  orig[31] = 0xBB;
  write_file("hd.dbf", orig);
  ASSERT_TRUE(dbusearea("hd"));
  dbappend();
  dbcloseall();
  Bytes b = read_file("hd.dbf");
  for (int i = 12; i < 28; ++i) EXPECT_EQ(b[i], i);
  EXPECT_EQ(b[28], 1);
  EXPECT_EQ(b[29], 0x57);
  EXPECT_EQ(b[30], 0xAA);
  EXPECT_EQ(b[31], 0xBB);
}

TEST_F(DbfTest, NumericFieldsStoreThroughTheNumberRuleAndCheckWidth) {
  make_table("n", {def("FYEAR", "N", 4), def("W", "N", 8, 4)});
  dbappend();
  replace(sym("FYEAR"), Value::integer(1998));
  replace(sym("W"), Value::real(0.05, 10, 2));
  std::string_view raw;
  ASSERT_TRUE(field_bytes(sym("FYEAR"), raw));
  EXPECT_EQ(raw, "1998");
  ASSERT_TRUE(field_bytes(sym("W"), raw));
  EXPECT_EQ(raw, "  0.0500");

  // Five digits do not fit in a width of 4. The error is reported and the run goes on, but the
  // former 1998 is lost: the field is filled with asterisks, which read as 0. This differs from a
  // value of the wrong type, which leaves the field as it was.
  replace(sym("FYEAR"), Value::integer(12345));
  ASSERT_EQ(errors().size(), 1u);
  const Error& e = errors()[0];
  EXPECT_TRUE(is_error(e, {.subsystem = "DBFNTX",
                           .gencode = 34,
                           .subcode = 1021,
                           .operation = "FYEAR",
                           .can_retry = false,
                           .can_default = true}));
  ASSERT_TRUE(field_bytes(sym("FYEAR"), raw));
  EXPECT_EQ(raw, "****");
  EXPECT_EQ(get(sym("FYEAR")).number(), 0);
  dbcloseall();
  Bytes b = read_file("n.dbf");
  EXPECT_EQ(std::string(b.begin() + 99, b.begin() + 103), "****");  // reached the disk
}

// The type is checked before anything is stored, so N keeps its 12 and C keeps the blanks of the
// append. Each of the three bad stores reports an error of its own, and the operation names the
// field.
TEST_F(DbfTest, WrongTypeKeepsTheFormerContent) {
  make_table("t", {def("N", "N", 4), def("C", "C", 3), def("L", "L", 1)});
  dbappend();
  replace(sym("N"), Value::integer(12));
  replace(sym("N"), Value::chr("x"));
  replace(sym("C"), Value::integer(1));
  replace(sym("L"), Value::integer(1));
  ASSERT_EQ(errors().size(), 3u);
  for (const Error& e : errors()) {
    EXPECT_TRUE(is_error(e, {.gencode = 33, .subcode = 1020, .can_default = true}));
  }
  EXPECT_TRUE(is_error(errors()[0], {.operation = "N"}));
  EXPECT_EQ(get(sym("N")).number(), 12);
  EXPECT_EQ(get(sym("C")).text(), "   ");
}

// ---- Decoding every field type from hand-made bytes -------------------------

struct DecodeCase {
  // Shown in failure messages and also turned into the test's name, so it must stay unique after
  // its blanks become underscores.
  const char* name;
  char type;
  int len;
  int dec;
  std::string bytes;
  ValueType want_type;
  double want_number;     // numbers; day numbers for dates; 1/0 for logicals
  const char* want_text;  // character values
  // A negative width or decimals means the case does not check it.
  int want_width = -1;
  int want_dec = -1;
};
// GoogleTest finds this function by the argument's type and prints the case through it, in place
// of a dump of the struct's bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

// TableTest is already a GoogleTest fixture, so the parameter comes in through WithParamInterface.
// TestWithParam would bring a second Test base class with it.
class DecodeTest : public TableTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(DecodeTest, ReadsTheValue) {
  const DecodeCase& c = GetParam();
  // The blank put before the case's bytes is the deletion flag of the one record. The bytes must
  // be exactly as long as the field, or the record would not have its declared length.
  write_file("dec.dbf", raw_table({{"F", c.type, c.len, c.dec}}, {" " + c.bytes}));
  ASSERT_TRUE(dbusearea("dec")) << c.name;
  Value v = get(sym("F"));
  ASSERT_EQ(v.type(), c.want_type) << c.name;
  // want_number serves three types: it is compared as a number, cast to a day number, or taken as
  // true when not zero. The type was asserted above, so the branch taken is the one the case
  // describes.
  switch (v.type()) {
    case ValueType::Numeric:
      EXPECT_DOUBLE_EQ(v.number(), c.want_number) << c.name;
      break;
    case ValueType::Date:
      EXPECT_EQ(v.day(), static_cast<std::int32_t>(c.want_number)) << c.name;
      break;
    case ValueType::Logical:
      EXPECT_EQ(v.log_value(), c.want_number != 0) << c.name;
      break;
    case ValueType::Character:
      EXPECT_EQ(v.text(), c.want_text) << c.name;
      break;
    default:
      break;
  }
  if (c.want_width >= 0) {
    EXPECT_EQ(v.width(), c.want_width) << c.name;
  }
  if (c.want_dec >= 0) {
    EXPECT_EQ(v.decimals(), c.want_dec) << c.name;
  }
  // The phantom record gives the blank value of the same type.
  dbgoto(2);
  EXPECT_EQ(get(sym("F")).type(), c.want_type) << c.name;
}

// Writes the low n bytes of v, lowest first, as a record stores its binary fields. The cast to
// unsigned keeps the bit pattern of negative values for the shifts: -2 in two bytes becomes 0xFE
// 0xFF, and -5 in one byte becomes 0xFB.
std::string le(std::int64_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF);
  return s;
}
// The bits of the double are copied into an integer of the same size and sent through le, so the
// result is little-endian whatever the byte order of the host.
std::string dbl(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, 8);
  return le(static_cast<std::int64_t>(u), 8);
}

// The day number that the text 20240229 must decode to. It is a leap day, and the case with
// 20230229, a day that does not exist, must give 0 instead.
const std::int32_t k20240229 = 2460370;

// Scaled integers take the point from the declared decimals: 12345 with 2 gives 123.45, and 123456
// in a Y field with 4 gives 12.3456. A numeric text is read up to the first character that does
// not fit, so 12ab gives 12, while blanks and asterisks give 0. Of the eight bytes of a T field
// only the first four count here, the day number; the 1000 behind them leaves the date alone.
// Dates of 3 and 4 bytes are packed day numbers, those of 8 are text.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, DecodeTest,
    ::testing::Values(
        DecodeCase{"C keeps blanks", 'C', 5, 0, "ab   ", ValueType::Character, 0, "ab   "},
        DecodeCase{"N blank", 'N', 4, 0, "    ", ValueType::Numeric, 0, "", 4, 0},
        DecodeCase{"N negative", 'N', 6, 1, "  -3.5", ValueType::Numeric, -3.5, "", 6, 1},
        DecodeCase{"N stops at letters", 'N', 4, 0, "12ab", ValueType::Numeric, 12, "", 4, 0},
        DecodeCase{"N asterisks", 'N', 4, 0, "****", ValueType::Numeric, 0, ""},
        DecodeCase{"F exponent", 'F', 10, 0, "   1.5E+03", ValueType::Numeric, 1500, "", 10, 0},
        DecodeCase{"F small exponent", 'F', 8, 2, " 25e-2  ", ValueType::Numeric, 0.25, ""},
        DecodeCase{"F plain", 'F', 6, 2, "  1.25", ValueType::Numeric, 1.25, ""},
        DecodeCase{"L T", 'L', 1, 0, "T", ValueType::Logical, 1, ""},
        DecodeCase{"L y", 'L', 1, 0, "y", ValueType::Logical, 1, ""},
        DecodeCase{"L blank", 'L', 1, 0, " ", ValueType::Logical, 0, ""},
        DecodeCase{"L N", 'L', 1, 0, "N", ValueType::Logical, 0, ""},
        DecodeCase{"D text", 'D', 8, 0, "20240229", ValueType::Date, k20240229, ""},
        DecodeCase{"D blank", 'D', 8, 0, "        ", ValueType::Date, 0, ""},
        DecodeCase{"D not a date", 'D', 8, 0, "20230229", ValueType::Date, 0, ""},
        DecodeCase{"D packed 3", 'D', 3, 0, le(k20240229, 3), ValueType::Date, k20240229, ""},
        DecodeCase{"D packed 4", 'D', 4, 0, le(k20240229, 4), ValueType::Date, k20240229, ""},
        DecodeCase{"I 4", 'I', 4, 0, le(-123456, 4), ValueType::Numeric, -123456, "", 11, 0},
        DecodeCase{"I 4 decimals", 'I', 4, 2, le(12345, 4), ValueType::Numeric, 123.45, "", -1, 2},
        DecodeCase{"I 1", 'I', 1, 0, le(-5, 1), ValueType::Numeric, -5, ""},
        DecodeCase{"I 2", 'I', 2, 0, le(30000, 2), ValueType::Numeric, 30000, ""},
        DecodeCase{"I 8", 'I', 8, 0, le(-1234567890123LL, 8), ValueType::Numeric, -1234567890123.0,
                   ""},
        DecodeCase{"type 2", '2', 2, 0, le(-2, 2), ValueType::Numeric, -2, ""},
        DecodeCase{"type 4", '4', 4, 0, le(70000, 4), ValueType::Numeric, 70000, ""},
        DecodeCase{"B", 'B', 8, 3, dbl(-2.5), ValueType::Numeric, -2.5, "", -1, 3},
        DecodeCase{"type 8", '8', 8, 0, dbl(1e10), ValueType::Numeric, 1e10, ""},
        DecodeCase{"Y", 'Y', 8, 4, le(123456, 8), ValueType::Numeric, 12.3456, "", -1, 4},
        DecodeCase{"T 8", 'T', 8, 0, le(k20240229, 4) + le(1000, 4), ValueType::Date, k20240229,
                   ""},
        DecodeCase{"autoincrement", '+', 4, 0, le(42, 4), ValueType::Numeric, 42, ""},
        DecodeCase{"row version", '^', 8, 0, le(7, 8), ValueType::Numeric, 7, ""},
        DecodeCase{"timestamp opaque", '@', 8, 0, std::string("\1\2\3\4\5\6\7\10", 8),
                   ValueType::Character, 0, "\1\2\3\4\5\6\7\10"},
        DecodeCase{"V", 'V', 4, 0, "ab  ", ValueType::Character, 0, "ab  "}),
    [](const ::testing::TestParamInfo<DecodeCase>& i) {
      // GoogleTest accepts only letters, digits and underscores in these names, so N blank becomes
      // N_blank. isalnum needs the cast because a negative char is outside its domain.
      std::string n = i.param.name;
      for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

// Values are compared after a close and a reopen, so they come from the files and not from memory.
// Each field keeps what its encoding can hold: N rounds -12.345 to two decimals, Y keeps four, and
// B keeps the whole double although the value stored was declared with 2 decimals.
TEST_F(DbfTest, EveryCreatableTypeRoundTrips) {
  make_table("all", {def("C", "C", 4), def("N", "N", 7, 2), def("F", "F", 7, 2), def("L", "L", 1),
                     def("D", "D", 8), def("D3", "D", 3), def("I", "I", 4, 1), def("B", "B", 8),
                     def("Y", "Y", 8), def("T", "T", 8), def("M", "M", 10)});
  dbappend();
  replace(sym("C"), Value::chr("ab"));
  replace(sym("N"), Value::real(-12.345, 10, 3));
  replace(sym("F"), Value::real(3.5, 10, 1));
  replace(sym("L"), Value::logical(true));
  replace(sym("D"), Value::date(k20240229));
  replace(sym("D3"), Value::date(k20240229));
  replace(sym("I"), Value::real(-7.25, 10, 2));
  replace(sym("B"), Value::real(1.0 / 3, 10, 2));
  replace(sym("Y"), Value::real(99.12345, 10, 5));
  replace(sym("T"), Value::date(k20240229));
  replace(sym("M"), Value::chr("a memo text\r\nof two lines"));
  EXPECT_TRUE(errors().empty());
  dbcloseall();
  // The memo field changes the version byte: tables created without one start with 0x03.
  EXPECT_EQ(read_file("all.dbf")[0], 0x83);
  ASSERT_TRUE(dbusearea("all"));
  EXPECT_EQ(get(sym("C")).text(), "ab  ");
  EXPECT_DOUBLE_EQ(get(sym("N")).number(), -12.35);
  EXPECT_DOUBLE_EQ(get(sym("F")).number(), 3.5);
  EXPECT_TRUE(get(sym("L")).log_value());
  EXPECT_EQ(get(sym("D")).day(), k20240229);
  EXPECT_EQ(get(sym("D3")).day(), k20240229);
  EXPECT_DOUBLE_EQ(get(sym("I")).number(), -7.3);  // half away from zero at one decimal
  EXPECT_DOUBLE_EQ(get(sym("B")).number(), 1.0 / 3);
  EXPECT_DOUBLE_EQ(get(sym("Y")).number(), 99.1235);
  EXPECT_EQ(get(sym("T")).day(), k20240229);
  EXPECT_EQ(get(sym("M")).text(), "a memo text\r\nof two lines");
  // The second store replaces a memo that already has text, so this covers growth from a short
  // memo to a long one as well as the long read after the reopen.
  replace(sym("M"), Value::chr(std::string(1500, 'm')));  // a memo of several blocks
  dbcloseall();
  ASSERT_TRUE(dbusearea("all"));
  EXPECT_EQ(get(sym("M")).text(), std::string(1500, 'm'));
}

// A table with a memo field needs both of its files. The error must name the memo file that is
// gone, not the table that was found.
TEST_F(DbfTest, MissingMemoFileIsAnOpenError) {
  make_table("memo", {def("M", "M", 10)});
  dbcloseall();
  ASSERT_EQ(remove_file("memo.dbt"), 0);
  EXPECT_FALSE(dbusearea("memo"));
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_TRUE(is_error(errors()[0], {.gencode = 21, .filename = "memo.dbt", .oscode = 2}));
}

// ---- Variants of the version byte ------------------------------------------

TEST_F(DbfTest, EveryAcceptedVersionByteOpens) {
  // One plain character field is enough to show that header, descriptors and records are found
  // under each version byte. No memo file is written beside the table, even for bytes such as
  // 0x83, and the open must still report nothing.
  for (unsigned char v :
       {0x03, 0x07, 0x06, 0x30, 0x31, 0x32, 0x83, 0x87, 0xE5, 0xF5, 0x86, 0xE6, 0xF6}) {
    write_file("v.dbf", raw_table({{"X", 'C', 2}}, {" ab"}, v));
    EXPECT_TRUE(dbusearea("v")) << int(v);
    EXPECT_EQ(get(sym("X")).text(), "ab") << int(v);
    dbcloseall();
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(DbfTest, AlternateLayoutHidesSystemFieldsAndKeepsItsVersion) {
  // One terminator byte, a backlink area, flags, and a closing _NullFlags field.
  Bytes b(32 + 3 * 32 + 1 + 263, 0);
  b[0] = 0x30;
  // The header is 32 + 96 + 1 + 263 = 392 bytes, stored as 0x88 and 0x01 in bytes 8 and 9. Bytes
  // 10 and 11, where other tests find the record length, stay zero, so the length of 7 has to come
  // from the descriptors.
  std::size_t hl = b.size();
  b[8] = static_cast<unsigned char>(hl & 0xFF);
  b[9] = static_cast<unsigned char>(hl >> 8);
  // Fills descriptor i in place. The buffer starts out zeroed, so copying just the letters of the
  // name leaves it ended by a zero byte. The offsets 11, 16 and 18 are those of type, length and
  // flags.
  auto field = [&](int i, const char* name, char type, int len, unsigned char flags) {
    unsigned char* d = b.data() + 32 + 32 * i;
    std::memcpy(d, name, std::strlen(name));
    d[11] = static_cast<unsigned char>(type);
    d[16] = static_cast<unsigned char>(len);
    d[18] = flags;
  };
  field(0, "NAME", 'C', 3, 0x00);
  field(1, "SECRET", 'C', 2, 0x01);  // a system field
  field(2, "_NullFlags", '0', 1, 0x05);
  b[32 + 3 * 32] = 0x0D;
  std::string rec = " abcxy\0";
  b.insert(b.end(), rec.begin(), rec.begin() + 7);
  write_file("alt.dbf", b);
  ASSERT_TRUE(dbusearea("alt"));
  EXPECT_EQ(fieldname(1), "NAME");
  // Both flagged fields are hidden, so NAME is the only field by number. Their bytes still count
  // in the record, as the size after the append shows.
  EXPECT_EQ(fieldname(2), "");
  EXPECT_EQ(get(sym("NAME")).text(), "abc");
  dbappend();
  replace(sym("NAME"), Value::chr("def"));
  dbcloseall();
  Bytes after = read_file("alt.dbf");
  EXPECT_EQ(after[0], 0x30);
  // The header keeps its 392 bytes, the backlink area included, followed by two records of 1 + 3 +
  // 2 + 1 = 7 bytes and the end mark.
  EXPECT_EQ(after.size(), hl + 2 * 7 + 1);
  ASSERT_TRUE(dbusearea("alt"));  // still ours to open
  dbgoto(2);
  EXPECT_EQ(get(sym("NAME")).text(), "def");
}

// Blanks and tabs around a name are dropped and its letters raised, for names found in a file as
// for those of a new table. The type letter n is accepted in lower case too.
TEST_F(DbfTest, DescriptorNamesAreTrimmedAndUpperCased) {
  Bytes b = raw_table({{" \tnr  ", 'C', 1}, {"fy", 'n', 2}}, {" a 1"});
  b[32 + 7] = 'z';  // after the 0x00 that ends the name: ignored
  write_file("names.dbf", b);
  ASSERT_TRUE(dbusearea("names"));
  EXPECT_EQ(fieldname(1), "NR");
  EXPECT_EQ(fieldname(2), "FY");
  EXPECT_EQ(get(sym("fy")).number(), 1);
}

// ---- Bad input ---------------------------------------------------------------

struct BadCase {
  const char* name;
  // A function rather than ready bytes: each case damages its own fresh copy of the good table
  // when its test runs.
  std::function<Bytes()> make;
  int gencode;
  // In the cases below this is true when the file is too short or its header does not add up, and
  // false when a single descriptor is at fault.
  bool can_retry;
};
void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.name;
}

class BadInputTest : public TableTest, public ::testing::WithParamInterface<BadCase> {};

// The intact table that the bad cases start from: a header of 98 bytes, with descriptors at 32 and
// 64, then two records of 1 + 4 + 3 = 8 bytes and the end mark.
Bytes good() {
  return TableTest::raw_table({{"NR", 'C', 4}, {"N", 'N', 3}}, {" abcd  1", " efgh  2"});
}

// A failed open must give one error and leave nothing behind in the selected area, which is area 3
// here and not the one a test starts in. Files too short for the 32-byte header count as read
// errors, 23 with 1010; the other cases are 32 with 1012.
TEST_P(BadInputTest, GivesItsErrorAndLeavesTheAreaEmpty) {
  const BadCase& c = GetParam();
  write_file("bad.dbf", c.make());
  dbselectarea(3);
  EXPECT_FALSE(dbusearea("bad")) << c.name;
  ASSERT_EQ(errors().size(), 1u) << c.name;
  const Error& e = errors()[0];
  EXPECT_TRUE(is_error(e, {.subsystem = "DBFNTX",
                           .gencode = c.gencode,
                           .subcode = c.gencode == 23 ? 1010 : 1012,
                           .filename = "bad.dbf",
                           .can_retry = c.can_retry,
                           .can_default = true}))
      << c.name;
  EXPECT_FALSE(current_area().in_use());
  EXPECT_EQ(lastrec(), 0);
}

// Takes the bytes by value and returns the changed copy, so calls can be nested to damage several
// places of one table.
Bytes with(Bytes b, std::size_t at, unsigned char v) {
  b[at] = v;
  return b;
}
Bytes cut(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}

// The header length of good is 98 and 0 in bytes 8 and 9. A 4 in byte 9 makes it 4 * 256 + 98 =
// 1122, far past the end of the file. A cut at 70 falls inside the second descriptor. For the
// oversized record, the decimals byte of a character field is the high byte of its length: the
// lengths become 0xFF04 and 0xFF03, which together pass 65535.
INSTANTIATE_TEST_SUITE_P(
    Files, BadInputTest,
    ::testing::Values(
        BadCase{"empty file", [] { return Bytes{}; }, 23, true},
        BadCase{"cut inside the header", [] { return cut(good(), 20); }, 23, true},
        BadCase{"cut inside the descriptors", [] { return cut(good(), 70); }, 32, true},
        BadCase{"header length below 64", [] { return with(with(good(), 8, 40), 9, 0); }, 32, true},
        BadCase{"header length past the end", [] { return with(good(), 9, 4); }, 32, true},
        BadCase{"unknown version", [] { return with(good(), 0, 0x02); }, 32, true},
        BadCase{"unknown type", [] { return with(good(), 32 + 11, 'X'); }, 32, false},
        BadCase{"zero length", [] { return with(good(), 32 + 16, 0); }, 32, false},
        BadCase{"B of length 4", [] { return with(with(good(), 64 + 11, 'B'), 64 + 16, 4); }, 32,
                false},
        BadCase{"empty name", [] { return with(good(), 32, 0); }, 32, false},
        BadCase{"blank name", [] { return with(with(good(), 32, ' '), 33, ' '); }, 32, false},
        BadCase{"record over 65535",
                [] { return with(with(with(good(), 32 + 17, 0xFF), 64 + 11, 'C'), 64 + 17, 0xFF); },
                32, false}),
    [](const ::testing::TestParamInfo<BadCase>& i) {
      std::string n = i.param.name;
      for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

// Lengths 0 to 97 lack some of the header or the descriptors. The recorder is reset on each turn
// so that the count of one error belongs to that length alone.
TEST_F(DbfTest, TruncationAtEveryLengthNeverOpensAPartialStructure) {
  Bytes full = good();
  for (std::size_t n = 0; n < 32 + 64 + 2; ++n) {
    write_file("t.dbf", cut(full, n));
    recorder().reset();
    EXPECT_FALSE(dbusearea("t")) << n;
    EXPECT_EQ(errors().size(), 1u) << n;
  }
  // From the end of the descriptors on, the file opens with its whole records.
  for (std::size_t n = 98; n <= full.size(); ++n) {
    write_file("t.dbf", cut(full, n));
    ASSERT_TRUE(dbusearea("t")) << n;
    // A record that is cut short is not counted. At 113 bytes there are 15 after the header, which
    // makes one record; at 114 there are two; the end mark at 115 adds none.
    EXPECT_EQ(lastrec(), static_cast<std::int64_t>((n - 98) / 8)) << n;
    dbcloseall();
  }
}

TEST_F(DbfTest, OpenErrorRetriesAndReportsTheOsCode) {
  // The first two errors are answered with a retry, so the open is tried three times. The third
  // error gets no retry and becomes the final failure.
  recorder().retry_first(2);
  EXPECT_FALSE(dbusearea("missing"));
  ASSERT_EQ(errors().size(), 3u);
  EXPECT_TRUE(is_error(
      errors()[0],
      {.gencode = 21, .subcode = 1001, .filename = "missing.dbf", .oscode = 2, .can_retry = true}));
  EXPECT_EQ(errors()[2].tries, 1);  // each hand-over is a fresh error object
  EXPECT_EQ(recorder().stacks()[0].front(), "DBUSEAREA(0)");
}

// The table made here stays open in the first area and holds its lock. A second open from another
// area of the same process must be refused like one from another process.
TEST_F(DbfTest, ExclusiveTablesCannotBeOpenedTwice) {
  make_table("x", {def("A", "C", 1)});
  dbselectarea(2);
  EXPECT_FALSE(dbusearea("x"));
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_TRUE(is_error(errors()[0], {.gencode = 21, .oscode = 32}));
  // Another process cannot have it either.
  pid_t pid = fork();
  // The child reports through its exit code alone: 0 when even a shared read-only open is refused
  // with EWOULDBLOCK. _exit ends it without running the parent's exit handlers or flushing its
  // copied stream buffers.
  if (pid == 0) {
    OsFile f;
    _exit(f.open("x.dbf", Access::ReadOnly, Lock::Shared) == EWOULDBLOCK ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first; a child
  // killed by a signal fails the test.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The armed fault fails one create. With a retry granted, the second attempt succeeds and only one
// error is on record. In the second half no retry is left, so the same fault makes dbcreate return
// false and the area stays empty.
TEST_F(DbfTest, CreateRetriesThenDefaults) {
  faults::arm(faults::Op::Create, 1, EACCES);
  recorder().retry_first(1);
  ASSERT_TRUE(dbcreate("cr", {def("A", "C", 1)}, true));
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_TRUE(
      is_error(errors()[0], {.gencode = 20, .subcode = 1004, .filename = "cr.dbf", .oscode = 5}));
  dbcloseall();
  faults::arm(faults::Op::Create, 1, EACCES);
  EXPECT_FALSE(dbcreate("cr", {def("A", "C", 1)}, true));
  EXPECT_FALSE(current_area().in_use());
}

// The appended records are still waiting in memory when the fault is armed, so the failure comes
// out of the close. It allows neither retry nor default, which is why it ends the run by an
// exception instead of a return value.
TEST_F(DbfTest, WriteErrorsEndTheRun) {
  make_table("w", {def("A", "C", 1)});
  dbappend();
  dbappend();
  faults::arm(faults::Op::Write, 1, ENOSPC);
  EXPECT_THROW(dbcloseall(), RunEnd);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_TRUE(is_error(errors()[0], {.gencode = 24, .subcode = 1011, .oscode = 112}));
  EXPECT_TRUE(is_error(errors()[0], {.can_retry = false, .can_default = false}));
}

// A table as full as its header can count refuses the next record with a
// write error before anything changes: its number would be the phantom's.
// (A sparse file: its records are never read.)
TEST_F(DbfTest, AFullTableRefusesAnotherRecord) {
  Bytes b = raw_table({{"X", 'C', 1}}, {}, 0x03, 0);
  // Without its end mark the file is just the header, so the size computed next holds exactly
  // kMaxRecords records of 2 bytes. truncate then extends the file without writing them.
  b.pop_back();
  write_file("full.dbf", b);
  const off_t size = static_cast<off_t>(b.size()) + off_t{2} * Table::kMaxRecords;
  ASSERT_EQ(truncate("full.dbf", size), 0);
  ASSERT_TRUE(dbusearea("full"));
  EXPECT_EQ(lastrec(), Table::kMaxRecords);
  EXPECT_THROW(dbappend(), RunEnd);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_TRUE(is_error(errors()[0], {.gencode = 24, .subcode = 1011, .oscode = 112}));
  EXPECT_EQ(lastrec(), Table::kMaxRecords);
  dbcloseall();
  // The size must be the same after the close: the refused append has left no record and no end
  // mark behind it.
  struct stat st;
  ASSERT_EQ(stat("full.dbf", &st), 0);
  EXPECT_EQ(st.st_size, size);
}

TEST_F(DbfTest, ShortReadOfARecordIsAReadError) {
  std::vector<std::string> recs(100, " x");
  write_file("r.dbf", raw_table({{"A", 'C', 1}}, recs));
  ASSERT_TRUE(dbusearea("r"));
  dbgoto(100);
  // Moving to record 100 reads nothing yet, so the fault armed here meets the read that get makes.
  // Armed before the open, it would hit the header instead.
  faults::arm(faults::Op::Read, 1, 0, true);
  EXPECT_THROW(get(sym("A")), RunEnd);
  EXPECT_TRUE(is_error(errors().back(), {.gencode = 23, .subcode = 1010}));
}

// ---- Record cache, write-back and pack --------------------------------------

TEST_F(DbfTest, RecordsAreReadLazilyInLargeBlocksAndStayCoherent) {
  std::vector<std::string> recs;
  for (int i = 0; i < 20000; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, " %05d", i + 1);
    recs.emplace_back(buf);
  }
  write_file("big.dbf", raw_table({{"N", 'N', 5}}, recs));
  ASSERT_TRUE(dbusearea("big"));
  faults::reset();
  for (int i = 1; i <= 20000; ++i) {
    ASSERT_EQ(get(sym("N")).number(), i);
    dbskip();
  }
  EXPECT_LT(faults::count(faults::Op::Read), 5);  // 120 KB in a few reads
  long before = faults::count(faults::Op::Read);
  for (int i = 0; i < 1000; ++i) dbskip(-1);  // moving without reading reads nothing
  EXPECT_EQ(faults::count(faults::Op::Read), before);
  // The forward walk ended on the phantom, 20001, and 1000 steps back lead to 19001, where this
  // loop takes over.
  for (int i = 19001; i >= 1; --i) {  // a backward walk reads backward blocks
    ASSERT_EQ(get(sym("N")).number(), i);
    dbskip(-1);
  }
  EXPECT_LT(faults::count(faults::Op::Read), before + 5);
  dbgoto(7);
  replace(sym("N"), Value::integer(-7));
  dbgoto(8);
  dbgoto(7);
  EXPECT_EQ(get(sym("N")).number(), -7);
}

// A field's value slot is filled again record after record, in place: every
// read must equal a fresh decode of the bytes, whatever the slot held before
// (a text, a blank, a negative, a point, a text the one-pass read leaves to
// the general rule, a long number).
TEST_F(DbfTest, ValueSlotsReadAgainEqualAFreshDecode) {
  const std::vector<std::string> recs = {
      " abcde  -3.5 1995T               12",  //
      "      12.25    0F-12345678901234567",  //
      " x          -0-0y    99999999999999999999",
      " \t    -0.00 +12 N      1.5E+3abc   ",  //
      " zz   ab1.00 12 ?  -123456789.12345",   //
  };
  std::vector<std::string> fixed;
  for (std::string r : recs) {
    // Short rows are padded to the record length of 37, the flag included, so that the next record
    // starts where the table expects it.
    r.resize(1 + 5 + 6 + 4 + 1 + 20, ' ');
    fixed.push_back(r);
  }
  write_file(
      "mix.dbf",
      raw_table({{"C", 'C', 5}, {"N", 'N', 6, 2}, {"I", 'N', 4}, {"L", 'L', 1}, {"W", 'N', 20, 0}},
                fixed));
  ASSERT_TRUE(dbusearea("mix"));
  Table& t = *current_area().table;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::uint32_t k = 1; k <= fixed.size() + 1; ++k) {  // the phantom last
      t.go(k);
      for (int n = 0; n < t.field_count(); ++n) {
        // The second pass reads the fields from last to first, so a different field is the first
        // one touched after each move.
        const int i = pass == 0 ? n : t.field_count() - 1 - n;
        const Value& v = t.get(i);
        const Value want = decode_field(t.fields()[static_cast<std::size_t>(i)], t.record());
        const std::string where = "record " + std::to_string(k) + " field " + std::to_string(i);
        ASSERT_EQ(v.type(), want.type()) << where;
        EXPECT_EQ(v.text(), want.text()) << where;
        EXPECT_EQ(v.log_value(), want.log_value()) << where;
        if (v.is_num()) {
          EXPECT_EQ(v.is_int(), want.is_int()) << where;
          EXPECT_EQ(v.number(), want.number()) << where;
          // -0.0 and 0.0 compare equal, so the sign is checked on its own. The fourth record has
          // -0.00 in N for this.
          EXPECT_EQ(std::signbit(v.number()), std::signbit(want.number())) << where;
          EXPECT_EQ(v.width(), want.width()) << where;
          EXPECT_EQ(v.decimals(), want.decimals()) << where;
        }
      }
    }
  }
  // A changed field reads as stored, then as the file has it after a move.
  t.go(2);
  ASSERT_EQ(t.get(1).number(), 12.25);
  // The field held 12.25 in the slot just read. The store must replace that value at once, before
  // any move of the pointer.
  t.store(1, Value::real(-1.5, 6, 2));
  EXPECT_EQ(t.get(1).number(), -1.5);
  t.go(3);
  t.go(2);
  EXPECT_EQ(t.get(1).number(), -1.5);
  EXPECT_EQ(t.get(0).text(), "     ");
}

// A table larger than the read window, walked forward, backward and at
// random: the first field read of each record (of every kind, a text longer
// than a word pair included) finds the record wherever the window stands.
TEST_F(DbfTest, FirstReadsOfRecordsFindThemWhereverTheWindowStands) {
  constexpr int kCount = 40000;  // 40 bytes a record: a dozen windows
  auto text = [](int k) {
    char key[16], label[32];
    std::snprintf(key, sizeof key, "%08d", k);
    std::snprintf(label, sizeof label, "label of %-15d", k);
    return std::pair<std::string, std::string>(key, label);
  };
  std::vector<std::string> recs;
  for (int k = 1; k <= kCount; ++k) {
    auto [key, label] = text(k);
    char n[8];
    std::snprintf(n, sizeof n, "%6d", k % 1000 - 500);
    recs.push_back(" " + key + label + n + (k % 3 == 0 ? "T" : "F"));
  }
  write_file("wide.dbf",
             raw_table({{"K", 'C', 8}, {"LABEL", 'C', 24}, {"N", 'N', 6}, {"F", 'L', 1}}, recs));
  ASSERT_TRUE(dbusearea("wide"));
  Table& t = *current_area().table;
  auto check = [&](std::uint32_t k, int first) {
    t.go(k);
    // Reading starts at field first and wraps around: with first = 3 the order is 3, 0, 1, 2. As
    // the callers vary first, a field of each kind gets to be the one that has to locate the
    // record.
    for (int n = 0; n < 4; ++n) {
      const int i = (first + n) % 4;
      const Value& v = t.get(i);
      const std::string where = "record " + std::to_string(k) + " field " + std::to_string(i);
      const bool phantom = k > static_cast<std::uint32_t>(kCount);
      const auto kk = static_cast<int>(k);
      auto [key, label] = text(kk);
      switch (i) {
        case 0:
          ASSERT_EQ(v.text(), phantom ? std::string(8, ' ') : key) << where;
          break;
        case 1:
          ASSERT_EQ(v.text(), phantom ? std::string(24, ' ') : label) << where;
          break;
        case 2:
          ASSERT_EQ(v.number(), phantom ? 0 : kk % 1000 - 500) << where;
          break;
        default:
          ASSERT_EQ(v.log_value(), !phantom && kk % 3 == 0) << where;
      }
    }
  };
  for (std::uint32_t k = 1; k <= kCount + 1; ++k) check(k, static_cast<int>(k % 4));
  for (std::uint32_t k = kCount; k >= 1; --k) check(k, static_cast<int>(k % 7 % 4));
  EXPECT_FALSE(t.cached_whole());  // the walks moved the window
  // The fixed seed makes the jumps the same on every run. They range over 1 to 40001, so the
  // phantom is among them.
  std::mt19937 rng(5);
  for (int j = 0; j < 3000; ++j) check(1 + rng() % (kCount + 1), j % 4);
  EXPECT_TRUE(t.cached_whole());  // the jumps took it in whole
}

// A small table held in memory: every change of a record (a store, a store
// into the hot record, a change made during a walk, an append, a pack) must
// show when the pointer comes back, and the fields it did not touch keep
// reading as they were.
TEST_F(DbfTest, ValuesReadFollowEveryChangeOfTheirRecord) {
  make_table("kept", {def("N", "N", 4), def("C", "C", 3), def("M", "M", 10)});
  Table* t = current_area().table.get();
  for (int i = 1; i <= 10; ++i) {
    t->append_blank();
    t->store(0, Value::integer(i));
    t->store(1, Value::chr("c" + std::to_string(i)));
    t->store(2, Value::chr("memo " + std::to_string(i)));
  }
  dbcloseall();
  ASSERT_TRUE(dbusearea("kept"));
  // The pointer is fetched again because the earlier one was taken from the area before the close.
  t = current_area().table.get();
  // Both helpers move the pointer and leave it on record k. Calls on t that follow them act on
  // that record, as the test of deleted() after n_at(4) does.
  auto n_at = [&](std::uint32_t k) {
    t->go(k);
    return t->get(0).number();
  };
  auto c_at = [&](std::uint32_t k) {
    t->go(k);
    return t->get(1).text();
  };
  for (std::uint32_t k = 1; k <= 10; ++k) EXPECT_EQ(n_at(k), k);

  t->go(3);
  t->store(0, Value::integer(-3));
  EXPECT_EQ(t->get(0).number(), -3);
  t->store(0, Value::integer(33));  // the hot record again
  EXPECT_EQ(t->get(0).number(), 33);
  EXPECT_EQ(n_at(5), 5);
  EXPECT_EQ(n_at(3), 33);
  EXPECT_EQ(c_at(3), "c3 ");

  t->go(4);
  // The deletion flag is part of the record as well: setting it must last through a move to record
  // 1 and back, and must not disturb the field values.
  t->set_deleted(true);
  EXPECT_EQ(n_at(1), 1);
  EXPECT_EQ(n_at(4), 4);
  EXPECT_TRUE(t->deleted());

  // The store happens inside the scan's own callback, while the scan is in the middle of the
  // table. The walk must neither lose the change nor spread it to other records.
  t->scan_current([&](std::uint32_t k) {
    if (k == 6) t->store(1, Value::chr("six"));
  });
  EXPECT_EQ(c_at(6), "six");
  EXPECT_EQ(n_at(6), 6);

  t->go(7);
  t->store(2, Value::chr("new memo"));
  EXPECT_EQ(n_at(8), 8);
  t->go(7);
  EXPECT_EQ(t->get(2).text(), "new memo");

  t->append_blank();
  t->store(0, Value::integer(11));
  EXPECT_EQ(n_at(1), 1);
  EXPECT_EQ(n_at(11), 11);  // read back from the file behind the records held

  t->pack();  // record 4 goes: every record after it moves down one
  EXPECT_EQ(t->count(), 10u);
  // Record 4 is missing from the list, and 33 is the value stored over 3 earlier. The text six
  // moves from record 6 to 5 and the new memo from 7 to 6, so all fields must move together.
  const double after_pack[] = {1, 2, 33, 5, 6, 7, 8, 9, 10, 11};
  for (std::uint32_t k = 1; k <= 10; ++k) EXPECT_EQ(n_at(k), after_pack[k - 1]) << k;
  EXPECT_EQ(c_at(5), "six");
  t->go(6);
  EXPECT_EQ(t->get(2).text(), "new memo");
  t->go(11);
  EXPECT_EQ(t->get(0).number(), 0);  // the phantom
}

// The value a later visit finds of a number stored must be the one a fresh
// read of the stored bytes gives (a running sum, a count, values too wide
// for the field).
TEST_F(DbfTest, NumbersStoredReadAsTheirBytes) {
  make_table("sums", {def("W", "N", 10, 4), def("K", "N", 8), def("S", "N", 3, 1)});
  Table* t = current_area().table.get();
  for (int i = 1; i <= 6; ++i) t->append_blank();
  dbcloseall();
  ASSERT_TRUE(dbusearea("sums"));
  t = current_area().table.get();
  // Reads each record once forward and once backward, so that values have been read before the
  // stores begin and a stale one would show.
  for (std::uint32_t k = 1; k <= 6; ++k) {
    t->go(k);
    t->get(0);
  }
  for (std::uint32_t k = 1; k <= 6; ++k) {
    t->go(7 - k);
    t->get(0);
  }
  // The step goes into the messages only. Each property is compared with a decode of the bytes now
  // in the record; equal numbers alone would not show a wrong width or a lost sign of zero.
  auto check = [&](std::uint32_t k, int step) {
    t->go(k);
    for (int i = 0; i < 3; ++i) {
      const Value& v = t->get(i);
      const Value want = decode_field(t->fields()[static_cast<std::size_t>(i)], t->record());
      const std::string where = "step " + std::to_string(step) + " field " + std::to_string(i);
      ASSERT_EQ(v.is_int(), want.is_int()) << where;
      ASSERT_EQ(v.number(), want.number()) << where;
      ASSERT_EQ(std::signbit(v.number()), std::signbit(want.number())) << where;
      ASSERT_EQ(v.width(), want.width()) << where;
      ASSERT_EQ(v.decimals(), want.decimals()) << where;
    }
  };
  for (int step = 0; step < 3000; ++step) {
    // Since 7 leaves 1 when divided by 6, this visits records 1 to 6 in turn. Each sum thus builds
    // on the value left there six steps earlier, and an error in a stored value would carry on.
    const std::uint32_t k = 1 + static_cast<std::uint32_t>(step * 7 % 6);
    t->go(k);
    // The sum is formed from the value read itself, as the weighting does.
    const Value w = Value::real_default(t->get(0).number() + 1.0 / (1 + step % 5), 2);
    t->store(0, w);
    t->store(1, Value::integer(t->get(1).int_value() + (step % 2 == 0 ? 1 : -3)));
    // S has 3 characters and 1 decimal, so two edges come up: -0.04 rounds to zero there, where
    // the sign matters, and 8 * 1.25 = 10.0 needs four characters.
    t->store(2, step % 10 == 0 ? Value::real(-0.04, 10, 4) : Value::real(step % 9 * 1.25, 10, 4));
    check(k, step);
    // A record three places away, such as 4 after 1 or 3 after 6. Leaving the changed record also
    // means that the next visit to it is a new one.
    check(1 + static_cast<std::uint32_t>((k + 2) % 6), step);
  }
  // Too wide: the asterisks are stored, and read as a read reads them.
  t->go(2);
  EXPECT_FALSE(t->put(2, Value::integer(12345)) == StoreResult::Ok);
  EXPECT_EQ(t->raw(2), "***");
  // Checked once while the record is still current and once more after a move to record 3 and
  // back.
  check(2, -1);
  t->go(3);
  check(2, -2);
}

// A wide table held whole reads on as it grows.
TEST_F(DbfTest, AWideTableReadsOnAsItGrows) {
  FieldDefs defs;
  for (int i = 0; i < 64; ++i) defs.push_back(def(numbered("F", i).c_str(), "N", 3));
  make_table("grown", defs);
  Table* t = current_area().table.get();
  const std::uint32_t most = 512;
  for (std::uint32_t k = 1; k <= most; ++k) {
    t->append_blank();
    t->store(static_cast<int>(k % 64), Value::integer(k % 1000));
  }
  t->go(1);
  EXPECT_EQ(t->get(1).number(), 1);
  t->append_blank();
  t->store(5, Value::integer(7));
  t->go(most);
  EXPECT_EQ(t->get(static_cast<int>(most % 64)).number(), most % 1000);
  t->go(most + 1);
  EXPECT_EQ(t->get(5).number(), 7);
  t->go(1);
  EXPECT_EQ(t->get(1).number(), 1);
}

// The records are read out of order while the table is still open, so some may be in the file and
// some only in memory. After the close the size must be exact: 66 + 3000 * 7 + 1 bytes.
TEST_F(DbfTest, AppendedRecordsReadBackBeforeAndAfterTheirWrite) {
  make_table("app", {def("N", "N", 6)});
  for (int i = 1; i <= 3000; ++i) {
    dbappend();
    replace(sym("N"), Value::integer(i));
  }
  for (int i : {1, 2999, 1500, 3000}) {
    dbgoto(i);
    EXPECT_EQ(get(sym("N")).number(), i);
  }
  dbcloseall();
  EXPECT_EQ(read_file("app.dbf").size(), 32u + 32 + 2 + 3000 * 7 + 1);
}

// A table that lets go of its records holds none in memory, yet writes the
// same file and reads every record back, from the file.
TEST_F(DbfTest, ReleasedRecordsReachTheFileAndReadBack) {
  const int n = 20000;
  // Builds the same table either way, letting go of the records after the first one when release
  // is set. cached_whole is asked again after the fill and a read of record 1, since reading must
  // not bring the table back into memory as a whole.
  auto fill = [&](const std::string& name, bool release) {
    make_table(name, {def("NR", "C", 8), def("N", "N", 6)});
    Table* t = current_area().table.get();
    t->append_blank();
    t->store(1, Value::integer(1));
    if (release) t->release_records();
    EXPECT_EQ(t->cached_whole(), !release);
    for (int i = 2; i <= n; ++i) {
      t->append_blank();
      t->store(0, Value::chr(std::to_string(i * 7)));
      t->store(1, Value::integer(i));
    }
    t->go(1);
    t->get(0);
    EXPECT_EQ(t->cached_whole(), !release);
    for (int i : {1, n - 1, n / 2, n}) {
      t->go(static_cast<std::uint32_t>(i));
      EXPECT_EQ(t->get(1).number(), i);
    }
    dbcloseall();
  };
  fill("held", false);
  fill("let", true);
  Bytes held = read_file("held.dbf"), let = read_file("let.dbf");
  // 98 bytes of header, records of 1 + 8 + 6 = 15 bytes and the end mark. Checking the size first
  // rules out two files that are equal but both incomplete.
  ASSERT_EQ(held.size(), 32u + 64 + 2 + n * 15u + 1);
  EXPECT_TRUE(held == let);
}

// Changed records reach the file together, not one write per record; the
// file is what a write per record would have made, for whoever opens it.
TEST_F(DbfTest, ChangedRecordsAreWrittenBehindAndReachEveryOpener) {
  std::vector<std::string> recs;
  for (int i = 0; i < 30000; ++i) recs.emplace_back("     0");  // 180 KB: several windows
  write_file("wb.dbf", raw_table({{"N", 'N', 5}}, recs));
  Bytes before = read_file("wb.dbf");
  ASSERT_TRUE(dbusearea("wb"));
  faults::reset();
  for (dbgotop(); !eof(); dbskip()) replace(sym("N"), Value::integer(recno() % 1000));
  EXPECT_LT(faults::count(faults::Op::Write), 10);
  // Changes far apart in a table held whole: written when a file is opened.
  auto far = [](std::uint32_t r) { return -static_cast<int>(r / 10 + 1); };
  for (std::uint32_t i : {17u, 29000u, 3u}) {
    dbgoto(i);
    replace(sym("N"), Value::integer(far(i)));
  }
  dbgoto(5);  // in the window that holds record 3
  OsFile raw;
  ASSERT_EQ(raw.open("wb.dbf", Access::ReadOnly, Lock::None), 0);
  std::vector<char> rec(5);
  int err = 0;
  // What remains of the size without the end mark and the 30000 records of 6 bytes is the header
  // length. Record r then starts at hl + (r - 1) * 6, and one more byte skips its deletion flag.
  const std::uint64_t hl = before.size() - 1 - 30000 * 6;
  ASSERT_EQ(raw.read_at(rec.data(), 5, hl + 28999 * 6 + 1, err), 5);
  EXPECT_EQ(std::string(rec.begin(), rec.end()), "-2901");
  ASSERT_EQ(raw.read_at(rec.data(), 5, hl + 2 * 6 + 1, err), 5);
  EXPECT_EQ(std::string(rec.begin(), rec.end()), "   -1");
  // Record 101 was changed only by the walk, so it shows that the earlier changes are in the file
  // too, not just the last three.
  ASSERT_EQ(raw.read_at(rec.data(), 5, hl + 100 * 6 + 1, err), 5);
  EXPECT_EQ(std::string(rec.begin(), rec.end()), "  101");
  raw.close();
  dbcloseall();
  Bytes after = read_file("wb.dbf");
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(after[i], before[i]) << i;  // date kept
  for (std::uint32_t r = 1; r <= 30000; ++r) {
    int want = r == 17 || r == 29000 || r == 3 ? far(r) : static_cast<int>(r % 1000);
    char text[16];
    std::snprintf(text, sizeof text, "%5d", want);
    ASSERT_EQ(std::string(after.begin() + hl + (r - 1) * 6 + 1, after.begin() + hl + r * 6), text)
        << r;
  }
  EXPECT_EQ(after.back(), 0x1A);
}

// The first close puts the appended records on disk, so the armed fault hits the changed record
// and nothing else. The second close must neither throw nor report again: the failed change is not
// tried a second time.
TEST_F(DbfTest, AWriteBehindThatFailsEndsTheRunOnce) {
  make_table("wf", {def("A", "C", 1)});
  dbappend();
  dbappend();
  dbcloseall();
  ASSERT_TRUE(dbusearea("wf"));
  replace(sym("A"), Value::chr("x"));
  dbskip();
  faults::arm(faults::Op::Write, 1, ENOSPC);
  EXPECT_THROW(dbcloseall(), RunEnd);
  EXPECT_NO_THROW(dbcloseall());
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_TRUE(is_error(errors()[0], {.gencode = 24, .filename = "wf.dbf"}));
}

// Records 2 and 4 are deleted, and the pointer must stand on the first of the three that remain.
// The file is read while the table is still open, so pack itself must have written the records,
// the count of 3 and the end mark: 66 + 9 + 1 bytes.
TEST_F(DbfTest, PackRemovesDeletedRecordsKeepingOrder) {
  make_table("p", {def("N", "N", 2)});
  for (int i = 1; i <= 5; ++i) {
    dbappend();
    replace(sym("N"), Value::integer(i));
    if (i % 2 == 0) dbdelete();
  }
  dbpack();
  EXPECT_EQ(lastrec(), 3);
  EXPECT_EQ(recno(), 1);
  EXPECT_FALSE(eof());
  std::vector<double> seen;
  dbeval(Block("T", 1, [] {
    std::string_view raw;
    return Value::logical(field_bytes(sym("N"), raw));
  }));
  for (dbgotop(); !eof(); dbskip()) seen.push_back(get(sym("N")).number());
  EXPECT_EQ(seen, (std::vector<double>{1, 3, 5}));
  Bytes b = read_file("p.dbf");
  EXPECT_EQ(b.size(), 32u + 32 + 2 + 3 * 3 + 1);
  EXPECT_EQ(le32(b, 4), 3u);
  EXPECT_EQ(b.back(), 0x1A);
}

// With no records left, both flags are set at once, and the file shrinks to its header and the end
// mark.
TEST_F(DbfTest, PackOfEveryRecordLeavesThePhantom) {
  make_table("p", {def("N", "N", 2)});
  dbappend();
  dbappend();
  dbeval(Block("T", 1, [] {
    dbdelete();
    return Value();
  }));
  dbpack();
  EXPECT_EQ(lastrec(), 0);
  EXPECT_TRUE(eof() && bof());
  EXPECT_EQ(read_file("p.dbf").size(), 32u + 32 + 2 + 1);
}

// The two opens differ only in their last two arguments. The first gives a table that pack refuses
// with 1023, the second one on which an append is already refused with 1025. The close before them
// is needed because make_table leaves the table open.
TEST_F(DbfTest, PackNeedsAnExclusiveWritableTable) {
  make_table("s", {def("N", "N", 2)});
  dbcloseall();
  ASSERT_TRUE(dbusearea("s", UseArgs{false, std::nullopt, true, false}));
  EXPECT_THROW(dbpack(), RunEnd);
  EXPECT_TRUE(is_error(errors().back(), {.gencode = 37, .subcode = 1023}));
  dbcloseall();
  ASSERT_TRUE(dbusearea("s", UseArgs{false, std::nullopt, false, true}));
  EXPECT_THROW(dbappend(), RunEnd);
  EXPECT_TRUE(is_error(errors().back(), {.gencode = 39, .subcode = 1025}));
}

}  // namespace
}  // namespace tavix::testing
