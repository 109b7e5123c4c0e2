// What the exports' cells are taken as: dates, IPC symbols, numbers.
#include <gtest/gtest.h>

#include "prep/codes.h"

namespace tavix::prep {
namespace {

// Each row is read with the flag off, so the rows test the accepted spellings alone; what the flag
// adds is tried on one date after the loop.
TEST(FilingDates, EveryFormEndsInTheYear) {
  struct Case {
    const char* text;
    const char* filed;  // nullptr: left out
    // Compared only where filed is nullptr; the {} of an accepted row is a filler that nothing
    // reads.
    Reason why;
  };
  const Case cases[] = {
      {"2005-03-17", "17.03.2005", {}},
      {" 2005-03-17T12:00:00Z ", "17.03.2005", {}},
      {"2005/03/17", "17.03.2005", {}},
      {"17.03.2005", "17.03.2005", {}},
      {"7.3.2005", "07.03.2005", {}},
      {"20050317", "17.03.2005", {}},
      {"2005", "2005", {}},
      {"2004-02-29", "29.02.2004", {}},
      {"", nullptr, Reason::NoDate},
      {"   ", nullptr, Reason::NoDate},
      {"2005-02-29", nullptr, Reason::NotADate},
      {"2005-13-01", nullptr, Reason::NotADate},
      {"03/17/2005", nullptr, Reason::NoYear},
      {"17.03.05", nullptr, Reason::NoYear},
      {"0999", nullptr, Reason::NoYear},
      {"March 2005", nullptr, Reason::NoYear},
  };
  for (const Case& c : cases) {
    // No row expects kCount, so a refusal that forgets to set its reason fails the comparison
    // below.
    Reason why = Reason::kCount;
    const auto d = read_filing_date(c.text, false, why);
    if (c.filed == nullptr) {
      EXPECT_FALSE(d) << c.text;
      EXPECT_EQ(why, c.why) << c.text;
    } else {
      ASSERT_TRUE(d) << c.text;
      EXPECT_EQ(d->filed, c.filed) << c.text;
      // The year is the last four characters: "17.03.2005" has ten, so substr(6) gives "2005"; a
      // bare "2005" has four, so substr(0) gives all of it.
      EXPECT_EQ(d->year, std::stoi(std::string(c.filed).substr(d->filed.size() - 4)));
    }
  }
  Reason why = Reason::kCount;
  // A real calendar day, so only the flag turns it into UnknownDate.
  EXPECT_TRUE(read_filing_date("9999-12-31", false, why));
  EXPECT_FALSE(read_filing_date("9999-12-31", true, why));
  EXPECT_EQ(why, Reason::UnknownDate);
}

TEST(IpcSymbols, TakenByShapeWrittenWithClassAndSubclassFirst) {
  // The group before the slash is right-aligned in four columns after the subclass: "1" gets three
  // blanks, "31" two, and "2029" fills them, leaving no blank.
  const std::pair<const char*, const char*> cases[] = {
      {"A61K  31/435", "A61K  31/435"},
      {"A61K31/435", "A61K  31/435"},
      {"a61k 31/435", "A61K  31/435"},
      {" A01B   1/00 ", "A01B   1/00"},
      {"H04L 2029/06", "H04L2029/06"},
      {"G06F 17 / 30", "G06F  17/30"},
      {"A61K", "A61K"},
      {"a61", "A61"},
      {"Y02P 90/64", "Y02P  90/64"},  // the base map decides, not the import
      {"A61", "A61"},
  };
  for (const auto& [text, code] : cases) {
    const auto got = read_ipc_symbol(text);
    ASSERT_TRUE(got) << text;
    EXPECT_EQ(*got, code) << text;
  }
  for (const char* bad : {"", "A6", "61K 31/00", "A61K 31", "A61K /00", "A61K 31/", "A61K 31/00x",
                          "A61KK31/00", "AB1K 31/00", "A61K 31/1234567", "A61K 12345/00"})
    EXPECT_FALSE(read_ipc_symbol(bad)) << bad;
  // Parts may stand alone or repeat the levels above them, as "A61" and "A61K" do. The result has
  // one blank and no padding, and without group parts it ends at the subclass.
  EXPECT_EQ(joined_ipc_symbol("A", "61", "K", "31", "435"), "A61K 31/435");
  EXPECT_EQ(joined_ipc_symbol("A", "A61", "A61K", "31", "435"), "A61K 31/435");
  EXPECT_EQ(joined_ipc_symbol("G", "06", "F", "", ""), "G06F");
}

TEST(PatentNumbers, TrimmedAndWholeOnlyWhenTheyReadBackTheSame) {
  Reason why = Reason::kCount;
  EXPECT_EQ(*read_number("  EP123 \t", why), "EP123");
  EXPECT_FALSE(read_number(" ", why));
  EXPECT_EQ(why, Reason::NoNumber);
  EXPECT_FALSE(read_number(std::string(65, '1'), why));
  EXPECT_EQ(why, Reason::LongNumber);
  // Fifteen digits pass and sixteen do not; a leading zero is refused because "0123" would read
  // back as 123.
  EXPECT_TRUE(canonical_whole_number("123456789012345"));
  for (const char* n : {"0", "0123", "1234567890123456", "12a", "-5", "1.0", ""})
    EXPECT_FALSE(canonical_whole_number(n)) << n;
}

}  // namespace
}  // namespace tavix::prep
