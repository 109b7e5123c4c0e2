// Key text of index orders: shapes, numeric key texts, dates, search keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/numtext.h"
#include "table/keys.h"

namespace tavix {
namespace {

// Checks the bytes that index orders are sorted and searched by. A blank record value fixes a
// shape of type, length and decimals, and keys are then written into caller buffers of that length
// with no terminator. Numbers pass through their right-aligned text, which is rewritten so that
// comparing bytes compares values. The stored-key call refuses a value of the wrong type with
// false, while the search-key call answers with the number of bytes to compare, or -1. Buffers are
// often prefilled with '?' so that a byte left unwritten shows up in the comparison.
std::string numeric_key(const std::string& rendered) {
  std::string out(rendered.size(), '?');
  numeric_key_from_text(rendered.data(), static_cast<int>(rendered.size()), out.data());
  return out;
}

// STR's text for the plain values used here (no rounding questions).
std::string rendered(double v, int width, int decimals) {
  // The width given to %*.*f is a minimum: a number too wide for it makes the text longer instead
  // of being cut, so callers pass only values that fit.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, v);
  return buf;
}

TEST(KeyShape, FixedFromTheBlankRecordValue) {
  struct Case {
    Value blank;
    KeyShapeError error;
    KeyType type;
    int length;
    int decimals;
  };
  // Character widths are capped, so 300 blanks give a key of 256. A zero width and a value without
  // a type fail with different errors.
  const Case cases[] = {
      {Value::chr("    "), KeyShapeError::None, KeyType::Character, 4, 0},
      {Value::chr(std::string(300, ' ')), KeyShapeError::None, KeyType::Character, 256, 0},
      {Value::integer(0, 4), KeyShapeError::None, KeyType::Numeric, 4, 0},
      {Value::real(0, 8, 4), KeyShapeError::None, KeyType::Numeric, 8, 4},
      {Value::real_default(0, 2), KeyShapeError::None, KeyType::Numeric, 13, 2},
      {Value::date(0), KeyShapeError::None, KeyType::Date, 8, 0},
      {Value::logical(false), KeyShapeError::None, KeyType::Logical, 1, 0},
      {Value::chr(""), KeyShapeError::Width, KeyType::Character, 0, 0},
      {Value::integer(0, 0), KeyShapeError::Width, KeyType::Character, 0, 0},
      {Value(), KeyShapeError::Type, KeyType::Character, 0, 0},
  };
  for (const auto& c : cases) {
    KeyShape s;
    EXPECT_EQ(key_shape_of(c.blank, s), c.error);
    // In the failing rows type, length and decimals are only fillers; the shape is not looked at
    // after an error.
    if (c.error != KeyShapeError::None) continue;
    EXPECT_EQ(s.type, c.type);
    EXPECT_EQ(s.length, c.length);
    EXPECT_EQ(s.decimals, c.decimals);
    EXPECT_TRUE(key_shape_possible(s));
  }
}

TEST(NumericKey, TextStepsOnRenderedValues) {
  // Without a minus sign, only leading blanks change, to '0'. With one, blanks and the sign become
  // ',' and each digit d becomes the byte d places below ',', so 5 gives ' and 9 gives #. The
  // point stays, and so do asterisks.
  const std::pair<const char*, const char*> cases[] = {
      {"1998", "1998"}, {"   5", "0005"},     {"   0", "0000"}, {"  -5", ",,,'"},
      {" -10", ",,+,"}, {"-999", ",###"},     {"-1.5", ",+.'"}, {" 0.25", "00.25"},
      {"****", "****"}, {"  -0.5", ",,,,.'"},
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(numeric_key(text), key) << text;
}

TEST(NumericKey, MinusTenMinusFiveZeroFiveSortInValueOrder) {
  std::vector<std::string> keys;
  // -5 is put in before -10 so that the sort has work to do. Their keys part at the third byte,
  // where '+' is one below ',', and both sort before '0'.
  for (int v : {-5, -10, 0, 5}) keys.push_back(numeric_key(rendered(v, 4, 0)));
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{",,+,", ",,,'", "0000", "0005"}));
}

// Every value that fits the width: byte order of the keys is value order.
TEST(NumericKey, ByteOrderIsValueOrderAcrossTheWholeRange) {
  struct Range {
    int width, decimals, lo, hi;  // values lo/10^d .. hi/10^d
  };
  // Counting in whole steps and dividing keeps rounding errors from adding up: Range{5, 1, -999,
  // 9999} runs from -99.9 to 999.9 by tenths.
  for (Range r : {Range{4, 0, -999, 9999}, Range{5, 1, -999, 9999}, Range{6, 2, -999, 99999}}) {
    double scale = r.decimals == 0 ? 1 : (r.decimals == 1 ? 10 : 100);
    std::string prev;
    for (int i = r.lo; i <= r.hi; ++i) {
      std::string key = numeric_key(rendered(i / scale, r.width, r.decimals));
      ASSERT_EQ(key.size(), static_cast<std::size_t>(r.width));
      if (i > r.lo) {
        // Strictly less, so two neighbouring values may not share a key either. Comparing
        // neighbours is enough, since byte order is transitive.
        ASSERT_LT(prev, key) << i << " in " << r.width << "," << r.decimals;
      }
      prev = key;
    }
  }
}

TEST(DateKey, DayNumbersGiveYearMonthDay) {
  // These are Julian day numbers: 2451604 is 59 days after 2451545, which leads from 1 January to
  // 29 February 2000. Day 0 is the empty date, and its blanks sort before any digit.
  const std::pair<std::int32_t, const char*> cases[] = {
      {2451545, "20000101"}, {2451604, "20000229"}, {2460311, "20240101"},
      {2440588, "19700101"}, {2299161, "15821015"}, {0, "        "},
  };
  for (const auto& [day, text] : cases) {
    char out[8];
    date_key(day, out);
    EXPECT_EQ(std::string(out, 8), text) << day;
  }
}

TEST(MakeKey, CharacterDateLogicalAndTypeMismatch) {
  KeyShape c4{KeyType::Character, 4, 0};
  char out[8] = {};
  ASSERT_TRUE(make_key(Value::chr("A01"), c4, out));
  EXPECT_EQ(std::string(out, 4), "A01 ");
  ASSERT_TRUE(make_key(Value::chr("A01BC"), c4, out));
  EXPECT_EQ(std::string(out, 4), "A01B");
  // The explicit length 3 keeps the zero byte inside the value; the key must carry it through and
  // pad after the z.
  ASSERT_TRUE(make_key(Value::chr(std::string("\xff\x00z", 3)), c4, out));
  EXPECT_EQ(std::string(out, 4), std::string("\xff\x00z ", 4));

  KeyShape d8{KeyType::Date, 8, 0};
  ASSERT_TRUE(make_key(Value::date(2451545), d8, out));
  EXPECT_EQ(std::string(out, 8), "20000101");

  KeyShape l1{KeyType::Logical, 1, 0};
  ASSERT_TRUE(make_key(Value::logical(true), l1, out));
  EXPECT_EQ(out[0], 'T');
  ASSERT_TRUE(make_key(Value::logical(false), l1, out));
  EXPECT_EQ(out[0], 'F');

  // A refused value must leave the caller's buffer as it was, so the bytes are compared after all
  // three refusals.
  std::string before(out, 8);
  EXPECT_FALSE(make_key(Value::integer(5), c4, out));
  EXPECT_FALSE(make_key(Value::chr("T"), l1, out));
  EXPECT_FALSE(make_key(Value(), d8, out));
  EXPECT_EQ(std::string(out, 8), before);
}

// Unlike a stored key, a short search text is not padded: "A01" counts 3 bytes and so can match
// every key that begins with it. Empty text gives 0, which is a valid length and distinct from the
// -1 of a type mismatch.
TEST(SearchKey, CharacterValuesCountWithTheirOwnLengthUpToTheKey) {
  KeyShape c4{KeyType::Character, 4, 0};
  char out[4];
  EXPECT_EQ(make_search_key(Value::chr("A01"), c4, out), 3);
  EXPECT_EQ(std::string(out, 3), "A01");
  EXPECT_EQ(make_search_key(Value::chr("A01B7"), c4, out), 4);
  EXPECT_EQ(std::string(out, 4), "A01B");
  EXPECT_EQ(make_search_key(Value::chr(""), c4, out), 0);
  EXPECT_EQ(make_search_key(Value::integer(1), c4, out), -1);

  KeyShape l1{KeyType::Logical, 1, 0};
  EXPECT_EQ(make_search_key(Value::logical(true), l1, out), 1);
  EXPECT_EQ(make_search_key(Value::chr("T"), l1, out), -1);
}

}  // namespace
}  // namespace tavix

namespace tavix {
namespace {

// Numbers through the number-to-text rule, as index creation and seek make
// their keys: the shape from a blank numeric field, then key texts whose byte
// order is the values' order.
TEST(NumericKey, FieldValuesSortInValueOrder) {
  struct Field {
    int length, decimals;
    std::vector<double> ascending;
  };
  const Field fields[] = {
      {4, 0, {-999, -10, -5, -1, 0, 1, 5, 1998, 1999, 2001, 9999}},
      {8, 4, {-99.9999, -3.5, -0.05, -0.0001, 0, 0.0001, 0.05, 1.585, 999.9999}},
      {6, 1, {-999.9, -3.5, -0.5, 0, 0.5, 3.5, 9999.9}},
  };
  for (const Field& f : fields) {
    std::string blank(static_cast<std::size_t>(f.length), ' ');
    KeyShape shape;
    // The blank field's value carries the field's width and decimals, so the shape needs no other
    // source.
    ASSERT_EQ(key_shape_of(numeric_field_value(blank.data(), f.length, f.decimals), shape),
              KeyShapeError::None);
    EXPECT_EQ(shape.type, KeyType::Numeric);
    EXPECT_EQ(shape.length, f.length);
    EXPECT_EQ(shape.decimals, f.decimals);
    std::string prev;
    for (double v : f.ascending) {
      // The cast loses nothing, as the values listed for fields without decimals are whole.
      Value value = f.decimals == 0 ? Value::integer(static_cast<std::int64_t>(v), f.length)
                                    : Value::real(v, f.length, f.decimals);
      std::string key(static_cast<std::size_t>(f.length), '?');
      ASSERT_TRUE(make_key(value, shape, key.data()));
      if (!prev.empty()) {
        EXPECT_LT(prev, key) << v << " in N " << f.length << " " << f.decimals;
      }
      prev = key;
    }
  }
}

// A numeric field's bytes as its key: only right-aligned digits are taken
// so, and then give what the key of their value gives.
TEST(NumericKey, RightAlignedDigitsAreTheirOwnKey) {
  const struct {
    const char* bytes;
    bool taken;
  } cases[] = {
      {"  1995", true},  {"001995", true},  {"     0", true},   {"      ", true},
      {"999999", true},  {"  -199", false}, {"  +199", false},  {"1995  ", false},
      {" 19 95", false}, {"  19.5", false}, {"\t 1995", false}, {"  199*", false},
  };
  for (const auto& c : cases) {
    const std::string bytes = c.bytes;
    const int n = static_cast<int>(bytes.size());
    std::string fast(bytes.size(), '?');
    // The digits path either takes the bytes or refuses them; a sign, a point, a tab, or a blank
    // after a digit makes it refuse, even where the field holds a valid number.
    const bool taken = numeric_key_from_digits(reinterpret_cast<const unsigned char*>(bytes.data()),
                                               n, fast.data());
    ASSERT_EQ(taken, c.taken) << bytes;
    if (!taken) continue;
    Value v;
    // The slower path through the value is the reference: both must give the same bytes, or
    // records keyed by different paths would not sort together.
    numeric_field_value_into(bytes.data(), n, 0, v);
    std::string from_value(bytes.size(), '?');
    ASSERT_TRUE(make_key(v, {KeyType::Numeric, n, 0}, from_value.data()));
    EXPECT_EQ(fast, from_value) << bytes;
  }
  // Fifteen digits at most: longer numbers go by their value.
  const std::string fifteen(15, '9'), sixteen(16, '9');
  std::string out(16, '?');
  EXPECT_TRUE(numeric_key_from_digits(reinterpret_cast<const unsigned char*>(fifteen.data()), 15,
                                      out.data()));
  EXPECT_FALSE(numeric_key_from_digits(reinterpret_cast<const unsigned char*>(sixteen.data()), 16,
                                       out.data()));
}

TEST(NumericKey, SearchKeysRenderOverTheWholeKeyAndOverflowStaysAsterisks) {
  KeyShape n4{KeyType::Numeric, 4, 0};
  char out[4];
  // A literal has width 10; the key's own width renders it.
  EXPECT_EQ(make_search_key(Value::integer(1999), n4, out), 4);
  EXPECT_EQ(std::string(out, 4), "1999");
  // The key's decimals count, not the value's: 1999.4 is rendered with none and finds the key of
  // 1999.
  EXPECT_EQ(make_search_key(Value::real_default(1999.4, 1), n4, out), 4);
  EXPECT_EQ(std::string(out, 4), "1999");
  EXPECT_EQ(make_search_key(Value::integer(-5), n4, out), 4);
  EXPECT_EQ(std::string(out, 4), ",,,'");
  // 12345 needs five columns, so the key is all asterisks. '*' is below both ',' and '0', which
  // puts it before the key of any number that fits these four columns.
  ASSERT_TRUE(make_key(Value::integer(12345), n4, out));
  EXPECT_EQ(std::string(out, 4), "****");
  EXPECT_EQ(make_search_key(Value::chr("1999"), n4, out), -1);
}

}  // namespace
}  // namespace tavix
