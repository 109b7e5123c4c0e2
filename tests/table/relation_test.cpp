// Relations and aliases: aliased field reads, deferred positioning of child
// areas, removal of relations, their errors, and the window test D->NR == NR.
#include "area_helpers.h"
#include "core/valueops.h"

namespace tavix::testing {
namespace {

using RelationTest = TableTest;

// Area 4: "child" with K C 2 and V N 3 (values in record order), ordered by K
// unless `indexed` is false. Area 1: "parent" with K C 2 holding `keys`,
// related into area 4 on K. Area 1 is current.
void parent_and_child(const std::vector<std::string>& child_keys,
                      const std::vector<std::string>& keys, bool indexed = true) {
  dbselectarea(4);
  ASSERT_TRUE(dbcreate("child", {TableTest::def("K", "C", 2), TableTest::def("V", "N", 3)}, true));
  for (std::size_t i = 0; i < child_keys.size(); ++i) {
    dbappend();
    replace(sym("K"), Value::chr(child_keys[i]));
    replace(sym("V"), Value::integer(static_cast<long>(i + 1), 3));
  }
  if (indexed) {
    ASSERT_TRUE(dbcreateindex("child", "k", field_block("K")));
  }
  dbselectarea(1);
  table_of("parent", "K", "C", 2, texts(keys));
  dbsetrelation(Value::chr("d"), field_block("K"), "k");
  dbgotop();
}

Value child_v() {
  return aliased("D", sym("V"));
}

TEST_F(RelationTest, AliasedReadsLeaveTheCurrentAreaAsItWas) {
  parent_and_child({"aa", "bb"}, {"bb"});
  dbselectarea(7);
  EXPECT_EQ(child_v().number(), 2);
  EXPECT_EQ(aliased("child", sym("K")).text(), "bb");
  EXPECT_EQ(aliased("a", sym("K")).text(), "bb");
  EXPECT_EQ(aliased("PARENT", sym("K")).text(), "bb");
  EXPECT_EQ(current_area_number(), 7);

  struct Case {
    const char* alias;
    const char* field;
    int gencode;
    int subcode;
    const char* operation;
  };
  const Case cases[] = {
      {"nosuch", "K", 15, 1002, "nosuch"},  // no such alias
      {"D", "NOSUCH", 14, 1003, "NOSUCH"},  // no such field
      {"E", "K", 14, 1003, "K"},            // an area without table
      {"M", "K", 14, 1003, "K"},            // M names no table
  };
  recorder().reply_with(ErrorRecorder::Reply::Quit);
  for (const Case& c : cases) {
    recorder().clear();
    EXPECT_THROW(aliased(c.alias, sym(c.field)), RunEnd) << c.alias;
    EXPECT_EQ(current_area_number(), 7) << c.alias;
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_TRUE(is_error(errors()[0], {.subsystem = "BASE",
                                       .gencode = c.gencode,
                                       .subcode = c.subcode,
                                       .operation = c.operation,
                                       .can_retry = true}))
        << c.alias;
  }
}

TEST_F(RelationTest, RetryOfAnAliasedReadLooksTheNameUpAgain) {
  table_of("late", "K", "C", 2, texts({"aa"}));
  dbcloseall();
  // The handler opens the table the alias names, then asks for a retry.
  set_error_handler([](Error& e) {
    recorder().note(e);
    int before = current_area_number();
    dbselectarea(9);
    dbusearea("late");
    dbselectarea(before);
    return Value::logical(true);
  });
  EXPECT_EQ(aliased("late", sym("K")).text(), "aa");
  EXPECT_EQ(errors().size(), 1u);
  EXPECT_EQ(current_area_number(), 1);
}

TEST_F(RelationTest, AChildIsPositionedOnlyWhenItIsUsed) {
  std::vector<std::string> keys;
  for (int i = 0; i < 1000; ++i) keys.push_back(i % 2 ? "bb" : "aa");
  parent_and_child({"aa", "bb", "cc"}, keys);
  TableStats before = table_stats();
  for (int pass = 0; pass < 1000; ++pass)
    for (dbgotop(); !eof(); dbskip(1)) {
    }
  // A million movements of the parent, and not one seek in the child.
  EXPECT_EQ(table_stats().positionings, before.positionings);
  EXPECT_EQ(table_stats().seeks, before.seeks);
  EXPECT_EQ(work_area(4).pending, work_area(1).relations[0].get());
  dbgoto(2);
  EXPECT_EQ(child_v().number(), 2);
  EXPECT_EQ(child_v().number(), 2);  // positioned once
  EXPECT_EQ(table_stats().positionings, before.positionings + 1);
  EXPECT_EQ(table_stats().seeks, before.seeks + 1);
}

TEST_F(RelationTest, TheChildFollowsTheParent) {
  parent_and_child({"aa", "bb", "cc", "bb"}, {"cc", "bb", "zz", "aa"});
  struct Step {
    std::function<void()> move;
    int child_rec;  // record the child shows
    bool found;
    double v;
  };
  const Step steps[] = {
      {[] { dbgotop(); }, 3, true, 3},
      {[] { dbskip(1); }, 2, true, 2},   // the first bb in key order
      {[] { dbskip(1); }, 5, false, 0},  // zz: not there, the phantom
      {[] { dbgobottom(); }, 1, true, 1},
      {[] { dbseek(Value::chr("x")); }, 1, true, 1},  // the parent has no order: no move
      {[] { dbgoto(2); }, 2, true, 2},
      {[] { dbskip(5); }, 5, false, 0},  // the parent at its end: the phantom
      {[] { dbgoto(0); }, 5, false, 0},
  };
  recorder().clear();
  int i = 0;
  for (const Step& s : steps) {
    s.move();
    EXPECT_EQ(child_v().number(), s.v) << i;
    dbselectarea(4);
    EXPECT_EQ(rec(), s.child_rec) << i;
    EXPECT_EQ(found(), s.found) << i;
    EXPECT_EQ(eof(), s.child_rec == 5) << i;
    dbselectarea(1);
    ++i;
  }
}

TEST_F(RelationTest, AtTheParentsEndEveryChildFieldIsBlank) {
  parent_and_child({"aa"}, {"aa"});
  dbskip(1);
  EXPECT_EQ(aliased("D", sym("K")).text(), "  ");
  EXPECT_EQ(child_v().number(), 0);
  EXPECT_EQ(child_v().width(), 3);
  dbselectarea(4);
  EXPECT_EQ(where(), (Where{2, true, true, false}));
}

TEST_F(RelationTest, ADirectMovementOfTheChildWinsOverAPendingOne) {
  parent_and_child({"aa", "bb", "cc"}, {"cc", "bb"});
  const std::pair<const char*, std::function<void()>> moves[] = {
      {"top", [] { dbgotop(); }},     {"bottom", [] { dbgobottom(); }},
      {"goto", [] { dbgoto(1); }},    {"seek", [] { dbseek(Value::chr("aa")); }},
      {"append", [] { dbappend(); }},
  };
  const int expect[] = {1, 3, 1, 1, 4};
  int i = 0;
  for (const auto& [what, move] : moves) {
    dbselectarea(1);
    dbskip(i % 2 ? -1 : 1);  // the child is pending again
    dbselectarea(4);
    move();
    EXPECT_EQ(rec(), expect[i]) << what;
    ++i;
  }
  // A skip of the child starts from the related record.
  dbselectarea(1);
  dbgotop();  // cc
  dbselectarea(4);
  dbskip(-1);
  EXPECT_EQ(rec(), 2);
}

TEST_F(RelationTest, ClearingTheChildsFilterPositionsItUnderTheOldFilterFirst) {
  parent_and_child({"bb", "aa", "bb"}, {"bb"});
  dbselectarea(4);
  dbsetfilter(filter_block([] { return rec() != 1; }), "not 1");
  dbselectarea(1);
  dbskip(0);  // the child is pending
  dbselectarea(4);
  dbclearfilter();
  EXPECT_EQ(rec(), 3);  // under the filter: the first bb visible
  dbselectarea(1);
  dbskip(0);
  EXPECT_EQ(aliased("D", sym("V")).number(), 1);  // now record 1 is visible
}

TEST_F(RelationTest, WithoutAnOrderTheKeyIsARecordNumber) {
  dbselectarea(4);
  table_of("child", "V", "N", 3, numbers({10, 20, 30}, 3));
  dbselectarea(1);
  table_of("parent", "N", "N", 3, numbers({3, 1, 7, 0}, 3));
  dbsetrelation(Value::integer(4), field_block("N"));
  const double expect[] = {30, 10, 0, 0};
  int i = 0;
  for (dbgotop(); !eof(); dbskip(1), ++i) {
    EXPECT_EQ(aliased("D", sym("V")).number(), expect[i]) << i;
    dbselectarea(4);
    EXPECT_EQ(found(), expect[i] != 0) << i;
    dbselectarea(1);
  }
}

TEST_F(RelationTest, ClearingRelationsPositionsPendingChildrenFirst) {
  parent_and_child({"aa", "bb"}, {"bb", "aa"});
  dbgobottom();  // aa: the child is pending
  TableStats before = table_stats();
  dbclearrelation();
  EXPECT_EQ(table_stats().positionings, before.positionings + 1);
  EXPECT_TRUE(current_area().relations.empty());
  EXPECT_EQ(work_area(4).parent_count, 0);
  EXPECT_EQ(work_area(4).pending, nullptr);
  dbgotop();
  dbselectarea(4);
  EXPECT_EQ(rec(), 1);  // positioned on aa when the relation went, not since
}

TEST_F(RelationTest, ClosingEitherTableRemovesTheRelation) {
  parent_and_child({"aa", "bb"}, {"bb", "aa"});
  dbskip(1);
  dbselectarea(4);
  ASSERT_TRUE(dbusearea("child"));  // closes the child: the relation into it goes
  EXPECT_TRUE(work_area(1).relations.empty());
  EXPECT_EQ(current_area().pending, nullptr);
  EXPECT_EQ(current_area().parent_count, 0);
  dbselectarea(1);
  dbgotop();
  dbselectarea(4);
  EXPECT_EQ(rec(), 1);  // the top of the reopened child, untouched

  // The reopened child has no order: a relation by record number.
  dbselectarea(1);
  dbsetrelation(Value::integer(4), block([] { return Value::integer(rec()); }));
  EXPECT_EQ(work_area(4).parent_count, 1);
  dbskip(1);
  ASSERT_TRUE(dbusearea("parent"));  // closes the parent: its relations go
  EXPECT_EQ(work_area(4).parent_count, 0);
  EXPECT_EQ(work_area(4).pending, nullptr);
  dbselectarea(4);
  EXPECT_EQ(rec(), 2);  // positioned by the pending relation as the parent closed
}

TEST_F(RelationTest, ChildrenOfChildrenMoveToo) {
  // 1 -> 2 by record number, 2 -> 3 by record number.
  dbselectarea(3);
  table_of("tc", "V", "N", 3, numbers({100, 200, 300}, 3));
  dbselectarea(2);
  table_of("tb", "N", "N", 3, numbers({3, 2, 1}, 3));
  dbsetrelation(Value::chr("3"), field_block("N"));
  dbselectarea(1);
  table_of("ta", "N", "N", 3, numbers({2, 1}, 3));
  dbsetrelation(Value::chr("B"), field_block("N"));
  dbgotop();  // b on 2, so c on 2
  EXPECT_EQ(aliased("C", sym("V")).number(), 200);
  dbskip(1);  // b on 1, so c on 3
  EXPECT_EQ(aliased("C", sym("V")).number(), 300);
  // A cycle of relations ends all the same.
  dbselectarea(3);
  dbsetrelation(Value::integer(1), block([] { return Value::integer(1); }));
  dbselectarea(1);
  dbgotop();
  EXPECT_EQ(aliased("C", sym("V")).number(), 200);
}

TEST_F(RelationTest, ErrorsOfSetRelation) {
  parent_and_child({"aa"}, {"aa"});
  dbclearrelation();
  recorder().reply_with(ErrorRecorder::Reply::Quit);
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* subsystem;
    int gencode;
    int subcode;
    bool retry;
  };
  const Case cases[] = {
      {"no table",
       [] {
         dbselectarea(9);
         dbsetrelation(Value::integer(4), field_block("K"));
       },
       "DBCMD", 35, 2001, false},
      {"child logical", [] { dbsetrelation(Value::logical(true), field_block("K")); }, "DBCMD", 1,
       1006, false},
      {"no key", [] { dbsetrelation(Value::integer(4), Block()); }, "DBCMD", 1, 1006, false},
      {"scoped not logical",
       [] { dbsetrelation(Value::integer(4), field_block("K"), "k", Value::integer(1)); }, "DBCMD",
       1, 1006, false},
      {"unknown name", [] { dbsetrelation(Value::chr("nosuch"), field_block("K")); }, "BASE", 15,
       1002, true},
      {"area without table", [] { dbsetrelation(Value::integer(8), field_block("K")); }, "BASE", 15,
       1002, true},
      {"area 0", [] { dbsetrelation(Value::chr("0"), field_block("K")); }, "BASE", 15, 1002, true},
  };
  for (const Case& c : cases) {
    recorder().clear();
    dbselectarea(1);
    EXPECT_THROW(c.call(), RunEnd) << c.what;
    ASSERT_EQ(errors().size(), 1u) << c.what;
    EXPECT_TRUE(is_error(errors()[0], {.subsystem = c.subsystem,
                                       .gencode = c.gencode,
                                       .subcode = c.subcode,
                                       .can_retry = c.retry}))
        << c.what;
    EXPECT_TRUE(work_area(1).relations.empty()) << c.what;
    EXPECT_EQ(work_area(4).parent_count, 0) << c.what;
  }
}

// ---- The window test D->NR == NR -------------------------------------------

// Area 4: ti2 (NR of `ti_type`/`ti_len`, FYEAR N 4) with the window filter
// on NYEAR/NRYEARS and nr.ntx; area 1: intclass (NR of `ic_type`/`ic_len`)
// with ipcnr.ntx, related into "d".
struct Patent {
  Value nr;
  long fyear;
};

void window_tables(const char* ti_type, int ti_len, const std::vector<Patent>& patents,
                   const char* ic_type, int ic_len, const std::vector<Value>& classified) {
  memvars().assign(sym("NYEAR"), Value::integer(1995, 4));
  memvars().assign(sym("NRYEARS"), Value::integer(1));
  dbselectarea(4);
  ASSERT_TRUE(dbcreate(
      "ti2", {TableTest::def("NR", ti_type, ti_len), TableTest::def("FYEAR", "N", 4)}, true));
  for (const Patent& p : patents) {
    dbappend();
    replace(sym("NR"), p.nr);
    replace(sym("FYEAR"), Value::integer(p.fyear, 4));
  }
  Symbol fyear = sym("FYEAR"), nyear = sym("NYEAR"), nryears = sym("NRYEARS");
  dbsetfilter(block([=] {
                Value f = get(fyear);
                if (!greater_equal(f, get(nyear))) return Value::logical(false);
                return Value::logical(less_equal(f, get(nyear) + (get(nryears) - 1)));
              }),
              "fyear >= nyear .AND. fyear <= nyear + (nryears-1)");
  dbgotop();
  ASSERT_TRUE(dbcreateindex("nr", "nr", field_block("NR")));
  dbselectarea(1);
  table_of("intclass", "NR", ic_type, ic_len, classified);
  ASSERT_TRUE(dbcreateindex("ipcnr", "nr", field_block("NR")));
  dbclearrelation();
  dbsetrelation(Value::chr("d"), field_block("NR"), "nr");
  dbgotop();
}

bool window_test() {
  return exact_equal(aliased("D", sym("NR")), get(sym("NR")));
}

TEST_F(RelationTest, TheWindowTestOutcomes) {
  window_tables("C", 8,
                {{Value::chr("P1"), 1995},
                 {Value::chr("P2"), 1990},
                 {Value::chr("P4"), 1990},
                 {Value::chr("P4"), 1995},
                 {Value::chr("P4"), 1995},
                 {Value::chr("P2"), 1993}},
                "C", 8, texts({"P1", "P2", "P3", "P4", "", "P4"}));
  struct Outcome {
    const char* nr;
    const char* d_nr;
    int ti2_rec;
    bool result;
  };
  // In NR order: "" (5), P1 (1), P2 (2), P3 (3), P4 (4), P4 (6).
  const Outcome outcomes[] = {
      {"        ", "        ", 7, true},   // blank NR: the phantom's blank equals it
      {"P1      ", "P1      ", 1, true},   // inside the window
      {"P2      ", "        ", 7, false},  // all outside
      {"P3      ", "        ", 7, false},  // not there
      {"P4      ", "P4      ", 4, true},   // the first inside, in nr.ntx order
      {"P4      ", "P4      ", 4, true},   // and once per classification record
  };
  for (const Outcome& o : outcomes) {
    ASSERT_FALSE(eof());
    EXPECT_EQ(get(sym("NR")).text(), o.nr);
    EXPECT_EQ(window_test(), o.result) << o.nr;
    EXPECT_EQ(aliased("D", sym("NR")).text(), o.d_nr) << o.nr;
    EXPECT_EQ(current_area_number(), 1);
    dbselectarea(4);
    EXPECT_EQ(rec(), o.ti2_rec) << o.nr;
    EXPECT_EQ(found(), o.ti2_rec != 7) << o.nr;
    dbselectarea(1);
    dbskip(1);
  }
  EXPECT_TRUE(eof());
  // A window that shows no patent: only the blank NR passes.
  memvars().assign(sym("NRYEARS"), Value::integer(0));
  std::vector<bool> results;
  for (dbgotop(); !eof(); dbskip(1)) results.push_back(window_test());
  EXPECT_EQ(results, (std::vector<bool>{true, false, false, false, false, false}));
}

TEST_F(RelationTest, TheWindowTestWithBlankNumericNumbers) {
  window_tables("N", 6, {{Value::integer(7, 6), 1995}, {Value::integer(0, 6), 1990}}, "N", 6,
                {Value::integer(0, 6), Value::integer(7, 6), Value::integer(8, 6)});
  std::vector<bool> results;
  for (dbgotop(); !eof(); dbskip(1)) results.push_back(window_test());
  EXPECT_EQ(results, (std::vector<bool>{true, true, false}));
}

TEST_F(RelationTest, TheWindowTestWithCharacterNumbersOfDifferentWidths) {
  window_tables("C", 8, {{Value::chr("P1"), 1995}, {Value::chr(""), 1995}}, "C", 10,
                texts({"P1", "", "P9"}));
  std::vector<bool> results;
  for (dbgotop(); !eof(); dbskip(1)) {
    results.push_back(window_test());
    EXPECT_EQ(aliased("D", sym("NR")).text().size(), 8u);
  }
  EXPECT_EQ(results, (std::vector<bool>{false, false, false}));
}

TEST_F(RelationTest, TheWindowTestWithMixedTypesIsAnArgumentError) {
  window_tables("C", 8, {{Value::chr("P1"), 1995}}, "N", 6, {Value::integer(1, 6)});
  EXPECT_TRUE(errors().empty());  // the seek of a number in a character order finds nothing
  recorder().reply_with(ErrorRecorder::Reply::Quit);
  EXPECT_THROW(window_test(), RunEnd);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_TRUE(is_error(errors()[0], {.subsystem = "BASE", .subcode = 1070, .operation = "=="}));
  EXPECT_EQ(current_area_number(), 1);
}

}  // namespace
}  // namespace tavix::testing

namespace tavix::testing {
namespace {

TEST_F(RelationTest, AChildsWriteBackFailingInTheParentsSkipNamesTheSkip) {
  // The key block fails once told to: a field the child does not have.
  static bool wrong_key = false;
  wrong_key = false;
  dbselectarea(4);
  table_of("child", "K", "C", 2, texts({"aa", "bb"}));
  Symbol k = sym("K");
  ASSERT_TRUE(
      dbcreateindex("child", "k", block([k] { return field_get(wrong_key ? sym("NOSUCH") : k); })));
  dbselectarea(1);
  table_of("parent", "K", "C", 2, texts({"aa", "bb"}));
  dbsetrelation(Value::chr("d"), field_block("K"), "k");
  dbgotop();
  EXPECT_EQ(aliased("D", k).text(), "aa");
  // The child's record changed; its key is made when the parent steps on.
  dbselectarea(4);
  replace(k, Value::chr("cc"));
  dbselectarea(1);
  wrong_key = true;
  recorder().reply_with(ErrorRecorder::Reply::Quit);
  callstack().push("WALK", 7, false);
  EXPECT_THROW(dbskip(1), RunEnd);
  callstack().pop();
  ASSERT_EQ(recorder().stacks().size(), 1u);
  ASSERT_GE(recorder().stacks()[0].size(), 2u);
  const auto& lines = recorder().stacks()[0];
  EXPECT_NE(std::find(lines.begin(), lines.end(), "DBSKIP(0)"), lines.end());
  EXPECT_EQ(lines.back(), "WALK(7)");
  wrong_key = false;
}

}  // namespace
}  // namespace tavix::testing
