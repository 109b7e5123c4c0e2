// Whether the check says a run takes its set-level forms: the conditions
// the run checks, case by case.
#include <gtest/gtest.h>

#include "prep/setlevel.h"

namespace tavix::prep {
namespace {

// Facts under which both forms are taken. The fields not set here rest on FormFacts's defaults,
// which must mean tables read, NR whole and the setting off, or every case built on this would
// start out failing. Shapes are type, width, decimals.
FormFacts sound() {
  FormFacts f;
  f.ti_nr = f.intclass_nr = {'C', 10, 0};
  f.intclass_code = {'C', 15, 0};
  f.weight = {'N', 10, 4};
  f.count = {'N', 8, 0};
  f.cos_present[0] = f.cos_present[1] = true;
  f.cos_columns_numeric[0] = f.cos_columns_numeric[1] = true;
  return f;
}

TEST(SetLevelForms, EachConditionThatFailsIsNamed) {
  EXPECT_TRUE(set_level_forms_for(sound()).weighting);
  EXPECT_TRUE(set_level_forms_for(sound()).diversity);
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas can capture nothing and work only on the facts
    // handed in.
    void (*change)(FormFacts&);
    // weighting is the verdict on the window walk, diversity the one on the pair loop. The NR and
    // INTCLASS cases move only the first, the similarity tables only the second.
    bool weighting, diversity;
  };
  const Case cases[] = {
      {"numeric NR of one shape",
       [](FormFacts& f) {
         f.ti_nr = f.intclass_nr = {'N', 9, 0};
       },
       true, true},
      {"numeric NR of two widths",
       [](FormFacts& f) {
         f.ti_nr = {'N', 9, 0};
         f.intclass_nr = {'N', 12, 0};
       },
       true, true},
      {"character NR of two widths",
       [](FormFacts& f) {
         f.intclass_nr = {'C', 12, 0};
       },
       true, true},
      {"NR with decimals",
       [](FormFacts& f) {
         f.ti_nr = f.intclass_nr = {'N', 9, 2};
       },
       true, true},
      {"NR not whole",
       [](FormFacts& f) {
         f.ti_nr = f.intclass_nr = {'N', 9, 0};
         f.intclass_nr_whole = false;
       },
       true, true},
      {"character NR in one table, numeric in the other",
       [](FormFacts& f) {
         // ti_nr stays C 10 0 here. Differing widths or decimals leave the walk its form, while a
         // character key against a numeric one takes it away.
         f.intclass_nr = {'N', 10, 0};
       },
       false, true},
      {"NR of type F",
       [](FormFacts& f) {
         f.ti_nr = f.intclass_nr = {'F', 9, 0};
       },
       false, true},
      {"INTCLASS numeric",
       [](FormFacts& f) {
         f.intclass_code = {'N', 8, 0};
       },
       false, true},
      {"COUNT of type F",
       [](FormFacts& f) {
         // COUNT serves both forms, so this one change costs both; the pair loop has no way round
         // it as it has with NR.
         f.count = {'F', 8, 0};
       },
       false, false},
      {"a column of type F", [](FormFacts& f) { f.cos_columns_numeric[1] = false; }, true, false},
      {"one similarity table", [](FormFacts& f) { f.cos_present[1] = false; }, true, false},
      {"the setting", [](FormFacts& f) { f.statement_forms_set = true; }, false, false},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so a change never carries over into the next.
    FormFacts f = sound();
    c.change(f);
    const FormsVerdict v = set_level_forms_for(f);
    EXPECT_EQ(v.weighting, c.weighting) << c.what;
    EXPECT_EQ(v.diversity, c.diversity) << c.what;
    // Reasons are given for a form that is taken as well, so this holds in the rows with true,
    // true too.
    EXPECT_FALSE(v.why.empty()) << c.what;
  }
}

// Of a table not read nothing is told from its fields (all of them type 0).
TEST(SetLevelForms, ATableNotReadIsSaidSoAndNothingElseOfIt) {
  struct Case {
    const char* what;
    void (*change)(FormFacts&);
    // The whole list in order: a form that is settled comes before one that is not told, and the
    // walk before the pair loop where both stand alike. An extra line fails the comparison as much
    // as a lacking one.
    std::vector<std::string> why;
  };
  const Case cases[] = {
      {"ti.dbf",
       [](FormFacts& f) {
         f.ti_read = false;
         f.ti_nr = {};
       },
       {"the pair loop takes its set-level form",
        "the window walk: not told, ti.dbf was not read"}},
      {"intclass.dbf",
       [](FormFacts& f) {
         f.intclass_read = false;
         f.intclass_nr = f.intclass_code = {};
       },
       {"the pair loop takes its set-level form",
        "the window walk: not told, intclass.dbf was not read"}},
      {"ipc.dbf",
       [](FormFacts& f) {
         f.ipc_read = false;
         f.weight = f.count = {};
       },
       {"the window walk: not told, ipc.dbf was not read",
        "the pair loop: not told, ipc.dbf was not read"}},
      {"cos_ipc4.dbf",
       [](FormFacts& f) {
         f.cos_read[1] = false;
         // With the table read, this same false costs the pair loop its form, as in the test
         // above. Unread, it must yield only the not-read line and no complaint about column
         // types.
         f.cos_columns_numeric[1] = false;
       },
       {"the window walk takes its set-level form",
        "the pair loop: not told, cos_ipc4.dbf was not read"}},
  };
  for (const Case& c : cases) {
    FormFacts f = sound();
    c.change(f);
    EXPECT_EQ(set_level_forms_for(f).why, c.why) << c.what;
  }
}

// What the walk's set-level form makes of NR is said where it is not the
// plain case.
TEST(SetLevelForms, TheWalkSaysHowItReadsNr) {
  FormFacts f = sound();
  f.intclass_nr = {'C', 12, 0};
  // The walk still takes its form with C 10 against C 12, but its line has to warn that nothing
  // will match. It is the first entry because both forms are settled here.
  EXPECT_NE(set_level_forms_for(f).why.front().find("no classification record passes"),
            std::string::npos);
  f = sound();
  f.ti_nr = {'N', 9, 0};
  f.intclass_nr = {'N', 12, 2};
  EXPECT_NE(set_level_forms_for(f).why.front().find("N 9 0 in ti.dbf and N 12 2 in intclass.dbf, "
                                                    "read by value"),
            std::string::npos);
  // Compared whole, unlike the searches above: with equal NR shapes nothing may be added to the
  // line.
  EXPECT_EQ(set_level_forms_for(sound()).why.front(), "the window walk takes its set-level form");
}

}  // namespace
}  // namespace tavix::prep
