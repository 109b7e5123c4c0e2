// Orders, filters and seek on work areas: the movement rules over a filter
// and a controlling order, index creation and reopening, seek, key
// maintenance, and the errors of these operations.
#include "area_helpers.h"

namespace tavix::testing {
namespace {

using SeekTest = TableTest;

// Ten records, N 2 0 holding 1 .. 10.
void ten(const char* name = "ten") {
  table_of(name, "N", "N", 2, numbers({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 2));
}

Block shows(std::vector<int> recs) {
  return filter_block([recs] {
    for (int r : recs)
      if (r == rec()) return true;
    return false;
  });
}

// One movement and where it must leave the pointer.
struct Move {
  const char* what;
  std::function<void()> go;
  Where expect;
};

void run_moves(const std::vector<Move>& moves) {
  for (const Move& m : moves) {
    m.go();
    EXPECT_EQ(where(), m.expect) << m.what;
  }
}

TEST_F(SeekTest, MovementThroughAFilterFollowsTheFlagTable) {
  ten();
  dbsetfilter(shows({3, 7}), "3 or 7");
  run_moves({
      {"top", [] { dbgotop(); }, {3, false, false, false}},
      {"skip", [] { dbskip(1); }, {7, false, false, false}},
      {"skip past the last", [] { dbskip(1); }, {11, false, true, false}},
      {"skip back from the phantom", [] { dbskip(-1); }, {7, false, false, false}},
      {"bottom", [] { dbgobottom(); }, {7, false, false, false}},
      {"skip back", [] { dbskip(-1); }, {3, false, false, false}},
      {"skip before the first", [] { dbskip(-1); }, {3, true, false, false}},
      {"skip 0 keeps the flags", [] { dbskip(0); }, {3, true, false, false}},
      {"skip forward clears BOF", [] { dbskip(1); }, {7, false, false, false}},
      {"skip 2 stops at the end", [] { dbskip(2); }, {11, false, true, false}},
      {"skip -5 from the phantom", [] { dbskip(-5); }, {3, true, false, false}},
      {"goto a hidden record", [] { dbgoto(5); }, {5, false, false, false}},
      {"goto 0", [] { dbgoto(0); }, {11, true, true, false}},
      {"goto past the end", [] { dbgoto(12); }, {11, true, true, false}},
      {"goto the last", [] { dbgoto(10); }, {10, false, false, false}},
      {"skip from a hidden record", [] { dbskip(-1); }, {7, false, false, false}},
  });
}

TEST_F(SeekTest, AFilterThatHidesEverythingGivesThePhantomBothWays) {
  ten();
  dbsetfilter(filter_block([] { return false; }), ".F.");
  dbgotop();
  EXPECT_EQ(where(), (Where{11, true, true, false}));
  dbgobottom();
  EXPECT_EQ(where(), (Where{11, true, true, false}));
  // Backward from a hidden record after a top: the top again, BOF set.
  dbgoto(4);
  dbskip(-1);
  EXPECT_EQ(where(), (Where{11, true, true, false}));
}

TEST_F(SeekTest, SettingAFilterDoesNotMoveThePointer) {
  ten();
  dbgoto(4);
  dbsetfilter(shows({3, 7}), "3 or 7");
  EXPECT_EQ(rec(), 4);
  EXPECT_EQ(field_get(sym("N")).number(), 4);
  dbskip(1);
  EXPECT_EQ(rec(), 7);
  dbclearfilter();
  EXPECT_EQ(rec(), 7);
  dbskip(1);
  EXPECT_EQ(rec(), 8);
}

TEST_F(SeekTest, AFilterResultThatIsNotLogicalShowsTheRecord) {
  ten();
  dbsetfilter(block([] { return rec() % 2 == 0 ? Value::logical(false) : Value::integer(0); }),
              "odd");
  EXPECT_EQ(walk(), (std::vector<int>{1, 3, 5, 7, 9}));
  dbsetfilter(Block(), "");  // not a block: no filter
  EXPECT_EQ(walk().size(), 10u);
}

TEST_F(SeekTest, AnEmptyTableStandsOnThePhantomEverywhere) {
  table_of("empty", "N", "N", 4, {});
  ASSERT_TRUE(dbcreateindex("empty", "n", field_block("N")));
  EXPECT_EQ(where(), (Where{1, true, true, false}));
  dbgobottom();
  EXPECT_EQ(where(), (Where{1, true, true, false}));
  dbskip(-1);
  EXPECT_EQ(where(), (Where{1, true, true, false}));
  EXPECT_FALSE(dbseek(Value::integer(1)));
  EXPECT_EQ(where(), (Where{1, true, true, false}));  // BOF stays on an empty table
}

TEST_F(SeekTest, IndexCreationCoversEveryRecordWhateverTheFilter) {
  table_of("t", "N", "N", 2, numbers({5, 3, 9, 1, 7, 3, 2, 8, 6, 4}, 2));
  dbdelete();  // record 1 is deleted, and still indexed
  dbsetfilter(shows({2, 4, 6}), "some");
  ASSERT_TRUE(dbcreateindex("t", "n", field_block("N")));
  // The new order is controlling and the area is on its first visible key.
  EXPECT_EQ(rec(), 4);
  EXPECT_EQ(walk(), (std::vector<int>{4, 2, 6}));
  EXPECT_EQ(current_area().controlling->order.size(), 10u);
  dbclearfilter();
  EXPECT_EQ(walk(), (std::vector<int>{4, 7, 2, 6, 10, 1, 9, 5, 8, 3}));
  dbgobottom();
  EXPECT_EQ(rec(), 3);
}

TEST_F(SeekTest, CharacterKeysAndPrefixSeeks) {
  table_of("vos", "IPC", "C", 4, texts({"A01", "A01B", "A02", "a01", "A01C"}));
  ASSERT_TRUE(dbcreateindex("ipc", "ipc", field_block("IPC")));
  // A blank sorts before every letter; bytes compare unsigned, so "a" is last.
  EXPECT_EQ(walk(), (std::vector<int>{1, 2, 5, 3, 4}));
  EXPECT_TRUE(dbseek(Value::chr("A01")));
  EXPECT_EQ(where(), (Where{1, false, false, true}));
  EXPECT_TRUE(dbseek(Value::chr("A01C")));
  EXPECT_EQ(rec(), 5);
  EXPECT_TRUE(dbseek(Value::chr("A01CXYZ")));  // cut to the key length
  EXPECT_EQ(rec(), 5);
  EXPECT_TRUE(dbseek(Value::chr("")));  // an empty text matches the first key
  EXPECT_EQ(rec(), 1);
  EXPECT_FALSE(dbseek(Value::chr("A03")));
  EXPECT_EQ(where(), (Where{6, false, true, false}));
  EXPECT_EQ(field_get(sym("IPC")).text(), "    ");

  // Only four-character codes visible: the seek of A01 moves on to A01B.
  Symbol ipc = sym("IPC");
  dbsetfilter(filter_block([ipc] { return field_get(ipc).text()[3] != ' '; }), "len = 4");
  EXPECT_TRUE(dbseek(Value::chr("A01")));
  EXPECT_EQ(where(), (Where{2, false, false, true}));
  // A02 is hidden and no later key begins with it.
  EXPECT_FALSE(dbseek(Value::chr("A02")));
  EXPECT_EQ(where(), (Where{6, false, true, false}));
  // A seek of another type than the key finds nothing, quietly.
  EXPECT_FALSE(dbseek(Value::integer(1)));
  EXPECT_TRUE(errors().empty());
}

TEST_F(SeekTest, CharacterKeysCompareAsUnsignedBytes) {
  table_of("u", "K", "C", 1, texts({"\x81", "z", "A", "\xff", " "}));
  ASSERT_TRUE(dbcreateindex("u", "k", field_block("K")));
  EXPECT_EQ(walk(), (std::vector<int>{5, 3, 2, 1, 4}));
  EXPECT_TRUE(dbseek(Value::chr("\xff")));
  EXPECT_EQ(rec(), 4);
}

TEST_F(SeekTest, NumericKeysAndSeeks) {
  table_of("ti2", "FYEAR", "N", 4, numbers({2001, 1999, 1998, 1999}));
  ASSERT_TRUE(dbcreateindex("fyear", "fyear", field_block("FYEAR")));
  EXPECT_EQ(walk(), (std::vector<int>{3, 2, 4, 1}));
  EXPECT_TRUE(dbseek(Value::integer(1999)));
  EXPECT_EQ(where(), (Where{2, false, false, true}));
  EXPECT_TRUE(dbseek(Value::real(1999.0, 10, 2)));  // the value counts, not its form
  EXPECT_EQ(rec(), 2);
  EXPECT_FALSE(dbseek(Value::integer(2000)));
  EXPECT_EQ(where(), (Where{5, false, true, false}));
  EXPECT_EQ(field_get(sym("FYEAR")).number(), 0);
  EXPECT_EQ(field_get(sym("FYEAR")).width(), 4);
  // Soft seek, asked for: the next greater key.
  EXPECT_FALSE(dbseek(Value::integer(2000), Value::logical(true)));
  EXPECT_EQ(where(), (Where{1, false, false, false}));
  EXPECT_FALSE(dbseek(Value::integer(2002), Value::logical(true)));
  EXPECT_EQ(where(), (Where{5, false, true, false}));
}

TEST_F(SeekTest, NegativeNumbersSortBeforePositiveOnes) {
  table_of("neg", "V", "N", 6, numbers({-5, -10, 0, 5, -999, 12, -1}, 6), 1);
  ASSERT_TRUE(dbcreateindex("neg", "v", field_block("V")));
  EXPECT_EQ(walk(), (std::vector<int>{5, 2, 1, 7, 3, 4, 6}));
  EXPECT_TRUE(dbseek(Value::integer(-10)));
  EXPECT_EQ(rec(), 2);
}

TEST_F(SeekTest, EqualKeysKeepRecordOrderAndSeekFindsTheFirst) {
  table_of("dup", "K", "C", 2, texts({"b", "a", "b", "a", "b"}));
  ASSERT_TRUE(dbcreateindex("dup", "k", field_block("K")));
  EXPECT_EQ(walk(), (std::vector<int>{2, 4, 1, 3, 5}));
  EXPECT_TRUE(dbseek(Value::chr("b")));
  EXPECT_EQ(rec(), 1);
  // The first visible record with the key, past hidden ones.
  dbsetfilter(shows({3, 5}), "3, 5");
  EXPECT_TRUE(dbseek(Value::chr("b")));
  EXPECT_EQ(rec(), 3);
  dbsetfilter(shows({2}), "2");
  EXPECT_FALSE(dbseek(Value::chr("b")));
  EXPECT_EQ(where(), (Where{6, false, true, false}));
}

TEST_F(SeekTest, DatesAndLogicalsMakeKeysToo) {
  ASSERT_TRUE(dbcreate("dl", {def("D", "D", 8), def("L", "L", 1)}, true));
  for (int i = 0; i < 3; ++i) {
    dbappend();
    replace(sym("D"), Value::date(day_number(2000 - i, 1, 1)));
    replace(sym("L"), Value::logical(i != 1));
  }
  ASSERT_TRUE(dbcreateindex("d", "d", field_block("D")));
  EXPECT_EQ(walk(), (std::vector<int>{3, 2, 1}));
  EXPECT_TRUE(dbseek(Value::date(day_number(1999, 1, 1))));
  EXPECT_EQ(rec(), 2);
  ASSERT_TRUE(dbcreateindex("l", "l", field_block("L")));
  EXPECT_EQ(walk(), (std::vector<int>{2, 1, 3}));
  EXPECT_TRUE(dbseek(Value::logical(true)));
  EXPECT_EQ(rec(), 1);
}

TEST_F(SeekTest, ReopeningAnOrderAndClearingTheList) {
  table_of("ti2", "FYEAR", "N", 4, numbers({1995, 1990, 1993, 1990}));
  ASSERT_TRUE(dbcreateindex("fyear", "fyear", field_block("FYEAR")));
  ASSERT_TRUE(dbcreateindex("other", "fyear", block([] { return Value::integer(-rec(), 4); })));
  EXPECT_EQ(current_area().orders.size(), 1u);  // the new one is the only open order
  EXPECT_EQ(walk(), (std::vector<int>{4, 3, 2, 1}));
  dbgoto(3);
  ordlistclear();
  EXPECT_EQ(rec(), 3);
  EXPECT_EQ(current_area().controlling, nullptr);
  EXPECT_FALSE(dbseek(Value::integer(1990)));  // not indexed: Default
  EXPECT_EQ(rec(), 3);
  ASSERT_TRUE(ordlistadd("fyear"));
  EXPECT_EQ(rec(), 2);  // its top
  EXPECT_EQ(current_area().controlling->name, "FYEAR");
  dbskip(1);
  ASSERT_TRUE(ordlistadd("fyear.ntx"));  // open already: nothing changes
  EXPECT_EQ(rec(), 4);
  EXPECT_EQ(current_area().orders.size(), 1u);
  ASSERT_TRUE(ordlistadd("other"));  // a second order does not take control
  EXPECT_EQ(rec(), 4);
  EXPECT_EQ(current_area().orders.size(), 2u);
  EXPECT_EQ(walk(), (std::vector<int>{2, 4, 3, 1}));
  EXPECT_TRUE(dbseek(Value::integer(1993)));
  EXPECT_EQ(rec(), 3);
}

TEST_F(SeekTest, OpeningATableOpensNoIndexByItself) {
  table_of("ti2", "FYEAR", "N", 4, numbers({1995, 1990}));
  ASSERT_TRUE(dbcreateindex("ti2", "fyear", field_block("FYEAR")));
  ASSERT_TRUE(dbusearea("ti2"));
  EXPECT_EQ(current_area().controlling, nullptr);
  EXPECT_EQ(walk(), (std::vector<int>{1, 2}));
}

TEST_F(SeekTest, KeysFollowChangedAndAppendedRecords) {
  table_of("t", "K", "C", 3, texts({"bbb", "ddd", "fff"}));
  ASSERT_TRUE(dbcreateindex("t", "k", field_block("K")));
  Symbol k = sym("K");
  dbgoto(3);
  replace(k, Value::chr("aaa"));
  dbskip(1);  // written back: the key moves, and the skip walks from the new place
  EXPECT_EQ(rec(), 1);
  dbappend();
  replace(k, Value::chr("ccc"));
  dbappend();
  replace(k, Value::chr("bbb"));  // after the equal key of record 1
  dbgotop();
  EXPECT_EQ(walk(), (std::vector<int>{3, 1, 5, 4, 2}));
  // The file holds the keys when it is reopened.
  ordlistclear();
  ASSERT_TRUE(ordlistadd("t"));
  EXPECT_EQ(walk(), (std::vector<int>{3, 1, 5, 4, 2}));
  EXPECT_TRUE(dbseek(Value::chr("c")));
  EXPECT_EQ(rec(), 4);
  // Closing the table writes the file; reopened later it is still right.
  dbcloseall();
  ASSERT_TRUE(dbusearea("t"));
  ASSERT_TRUE(ordlistadd("t"));
  EXPECT_EQ(walk(), (std::vector<int>{3, 1, 5, 4, 2}));
}

TEST_F(SeekTest, SeeksAskedAgainAndAgainFollowChangedKeys) {
  // Enough seeks of a few keys in a small order for their answers to be kept.
  table_of("t", "K", "C", 3, texts({"aaa", "ccc", "eee", "ggg"}));
  ASSERT_TRUE(dbcreateindex("t", "k", field_block("K")));
  const std::vector<std::pair<const char*, int>> asked = {{"aaa", 1}, {"ccc", 2}, {"eee", 3},
                                                          {"ggg", 4}, {"bbb", 0}, {"c", 2}};
  for (int round = 0; round < 40; ++round) {
    for (const auto& [key, record] : asked) {
      EXPECT_EQ(dbseek(Value::chr(key)), record != 0) << key;
      EXPECT_EQ(rec(), record != 0 ? record : 5) << key;
    }
  }
  dbgoto(2);  // ccc becomes bbb: the kept answers of both keys no longer stand
  replace(sym("K"), Value::chr("bbb"));
  dbgoto(1);
  EXPECT_TRUE(dbseek(Value::chr("bbb")));
  EXPECT_EQ(rec(), 2);
  EXPECT_FALSE(dbseek(Value::chr("ccc")));
  EXPECT_FALSE(dbseek(Value::chr("c")));
  EXPECT_TRUE(dbseek(Value::chr("eee")));
  EXPECT_EQ(rec(), 3);
}

// A record written back after a seek stood on it: the order that did not
// change keeps its key, and every order whose key field changed moves it,
// the controlling one included.
TEST_F(SeekTest, AWriteBackAfterASeekPutsTheKeysThatChanged) {
  make_table("two", {def("K", "C", 3), def("L", "C", 3)});
  const Symbol k = sym("K");
  const Symbol l = sym("L");
  const char* rows[][2] = {{"aaa", "zzz"}, {"ccc", "yyy"}, {"eee", "xxx"}};
  for (const auto& row : rows) {
    dbappend();
    replace(k, Value::chr(row[0]));
    replace(l, Value::chr(row[1]));
  }
  ASSERT_TRUE(dbcreateindex("byl", "l", field_block("L")));
  ASSERT_TRUE(dbcreateindex("byk", "k", field_block("K")));
  ASSERT_TRUE(ordlistadd("byl"));  // byk controls, byl is kept up to date
  ASSERT_TRUE(dbseek(Value::chr("ccc")));
  replace(l, Value::chr("aaa"));  // only the other order's key
  ASSERT_TRUE(dbseek(Value::chr("eee")));
  replace(k, Value::chr("bbb"));  // the controlling order's key
  ASSERT_TRUE(dbseek(Value::chr("aaa")));
  EXPECT_EQ(walk(), (std::vector<int>{1, 3, 2}));
  EXPECT_TRUE(dbseek(Value::chr("bbb")));
  EXPECT_EQ(rec(), 3);
  EXPECT_FALSE(dbseek(Value::chr("eee")));
  ordlistclear();
  ASSERT_TRUE(ordlistadd("byl"));
  EXPECT_EQ(walk(), (std::vector<int>{2, 3, 1}));
}

TEST_F(SeekTest, PackRebuildsTheOrders) {
  table_of("t", "K", "C", 1, texts({"d", "c", "b", "a"}));
  ASSERT_TRUE(dbcreateindex("t", "k", field_block("K")));
  dbgoto(2);
  dbdelete();
  dbgoto(4);
  dbdelete();
  dbpack();
  EXPECT_EQ(lastrec(), 2);
  EXPECT_EQ(where(), (Where{2, false, false, false}));  // "b", the top
  EXPECT_EQ(walk(), (std::vector<int>{2, 1}));
  ordlistclear();
  ASSERT_TRUE(ordlistadd("t"));  // the file was rebuilt, and is valid for 2 records
  EXPECT_EQ(walk(), (std::vector<int>{2, 1}));
}

TEST_F(SeekTest, UniqueOrdersKeepTheFirstRecordOfEachKey) {
  table_of("u", "K", "C", 1, texts({"b", "a", "b", "a"}));
  ASSERT_TRUE(dbcreateindex("u", "k", field_block("K"), Value::logical(true)));
  EXPECT_EQ(walk(), (std::vector<int>{2, 1}));
}

TEST_F(SeekTest, ErrorsOfKeysSeeksAndEmptyAreas) {
  table_of("t", "K", "C", 3, texts({"abc"}));
  recorder().reply_with(ErrorRecorder::Reply::Quit);
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* subsystem;
    int gencode;
    int subcode;
    const char* operation;
  };
  std::vector<Case> cases = {
      {"nil key", [] { dbcreateindex("x", "k", block([] { return Value(); })); }, "DBFNTX", 33,
       1026, ""},
      {"empty key", [] { dbcreateindex("x", "k", block([] { return Value::chr(""); })); }, "DBFNTX",
       34, 1026, ""},
      {"seek without value", [] { dbseek(Value()); }, "DBCMD", 1, 1001, "DBSEEK"},
      {"goto without argument", [] { dbgoto(Value()); }, "DBCMD", 1, 1003, "DBGOTO"},
  };
  for (const char* op : {"ORDCREATE", "ORDLISTCLEAR", "ORDLISTADD", "DBSETFILTER", "DBCLEARFILTER",
                         "DBSEEK", "DBGOTOP", "DBGOBOTTOM", "DBSKIP", "DBGOTO"}) {
    std::string name = op;
    cases.push_back({op,
                     [name] {
                       dbselectarea(9);
                       if (name == "ORDCREATE") dbcreateindex("x", "k", field_block("K"));
                       if (name == "ORDLISTCLEAR") ordlistclear();
                       if (name == "ORDLISTADD") ordlistadd("x");
                       if (name == "DBSETFILTER") dbsetfilter(Block(), "");
                       if (name == "DBCLEARFILTER") dbclearfilter();
                       if (name == "DBSEEK") dbseek(Value::integer(1));
                       if (name == "DBGOTOP") dbgotop();
                       if (name == "DBGOBOTTOM") dbgobottom();
                       if (name == "DBSKIP") dbskip(1);
                       if (name == "DBGOTO") dbgoto(1);
                     },
                     "DBCMD", 35, 2001, op});
  }
  for (const Case& c : cases) {
    recorder().clear();
    dbselectarea(1);
    EXPECT_THROW(c.call(), RunEnd) << c.what;
    ASSERT_EQ(errors().size(), 1u) << c.what;
    const Error& e = errors()[0];
    EXPECT_TRUE(is_error(e, {.subsystem = c.subsystem,
                             .gencode = c.gencode,
                             .subcode = c.subcode,
                             .operation = c.operation,
                             .can_retry = false,
                             .can_default = false}))
        << c.what;
  }
  // The flags of an area without table raise nothing.
  dbselectarea(9);
  EXPECT_EQ(where(), (Where{0, true, true, false}));
}

TEST_F(SeekTest, KeyErrorsAreRaisedInTheFrameOfOrdcreateAndRestoreThePointer) {
  table_of("t", "K", "C", 3, texts({"abc", "def"}));
  dbgoto(2);
  recorder().reply_with(ErrorRecorder::Reply::Quit);
  EXPECT_THROW(dbcreateindex("x", "k", block([] { return Value(); })), RunEnd);
  ASSERT_EQ(recorder().stacks().size(), 1u);
  const std::vector<std::string>& stack = recorder().stacks()[0];
  ASSERT_FALSE(stack.empty());
  EXPECT_EQ(stack[0], "ORDCREATE(0)");
  EXPECT_EQ(rec(), 2);
  EXPECT_FALSE(is_ordinary_file("x.ntx"));  // nothing was created
}

TEST_F(SeekTest, SeekWithoutOrderDefaultsToFalseWithoutMoving) {
  ten();
  dbgoto(4);
  EXPECT_FALSE(dbseek(Value::integer(4)));
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_TRUE(is_error(errors()[0], {.subsystem = "DBFNTX",
                                     .gencode = 36,
                                     .subcode = 1201,
                                     .can_retry = false,
                                     .can_default = true}));
  EXPECT_EQ(where(), (Where{4, false, false, false}));
}

TEST_F(SeekTest, CreateErrorRetriesAndDefaultKeepsTheOtherOrders) {
  ten();
  ASSERT_TRUE(dbcreateindex("first", "n", field_block("N")));
  faults::arm(faults::Op::Create, 1, EACCES);
  recorder().retry_first(1);
  ASSERT_TRUE(dbcreateindex("second", "n", field_block("N")));  // the retry succeeds
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_TRUE(is_error(errors()[0], {.subsystem = "DBFNTX",
                                     .gencode = 20,
                                     .subcode = 1006,
                                     .filename = "second.ntx",
                                     .oscode = 5,
                                     .can_retry = true,
                                     .can_default = true}));
  EXPECT_EQ(current_area().controlling->name, "SECOND");

  ASSERT_TRUE(ordlistadd("first"));
  faults::reset();
  faults::arm(faults::Op::Create, 1, EACCES);
  dbgoto(5);
  EXPECT_FALSE(dbcreateindex("third", "n", field_block("N")));  // Default
  EXPECT_EQ(current_area().orders.size(), 2u);
  EXPECT_EQ(current_area().controlling->name, "SECOND");
  EXPECT_EQ(rec(), 5);
}

TEST_F(SeekTest, AKeyTextThatCannotBeKeptIsACreateErrorWithoutRetry) {
  ten();
  EXPECT_FALSE(dbcreateindex("x", "n + 1", block([] { return Value::integer(1); })));
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_TRUE(is_error(errors()[0],
                       {.gencode = 20, .subcode = 1006, .can_retry = false, .can_default = true}));
  EXPECT_EQ(current_area().controlling, nullptr);
}

TEST_F(SeekTest, WithoutABlockTheKeyTextIsTheField) {
  table_of("t", "K", "C", 1, texts({"b", "a"}));
  ASSERT_TRUE(dbcreateindex("t", "k", Block()));
  EXPECT_EQ(walk(), (std::vector<int>{2, 1}));
}

TEST_F(SeekTest, OpenErrorRetriesAndDefaultAddsNothing) {
  ten();
  recorder().retry_first(1);
  EXPECT_FALSE(ordlistadd("missing"));
  ASSERT_EQ(errors().size(), 2u);  // the retry failed again, then Default
  for (const Error& e : errors()) {
    EXPECT_TRUE(is_error(e, {.subsystem = "DBFNTX",
                             .gencode = 21,
                             .subcode = 1003,
                             .filename = "missing.ntx",
                             .oscode = 2,
                             .can_retry = true,
                             .can_default = true}));
  }
  EXPECT_TRUE(current_area().orders.empty());
}

TEST_F(SeekTest, AWalkInKeyOrderDoesNotReadTheFilePerRecord) {
  // 30,000 records of 11 bytes: more than one read window.
  ASSERT_TRUE(dbcreate("big", {def("K", "C", 10)}, true));
  const int n = 30000;
  for (int i = 0; i < n; ++i) {
    dbappend();
    replace(sym("K"), Value::chr(numbered("K", (i * 7919L) % n + 100000)));
  }
  ASSERT_TRUE(dbcreateindex("big", "k", field_block("K")));
  dbcloseall();
  ASSERT_TRUE(dbusearea("big"));
  ASSERT_TRUE(ordlistadd("big"));
  faults::reset();
  int seen = 0;
  std::string last;
  for (dbgotop(); !eof(); dbskip(1), ++seen) {
    std::string k = field_get(sym("K")).text();
    EXPECT_LT(last, k);
    last = k;
  }
  EXPECT_EQ(seen, n);
  // A few small reads while the walk jumps about, then the whole table once.
  EXPECT_LT(faults::count(faults::Op::Read), 64);
  EXPECT_TRUE(current_area().table->cached_whole());
}

}  // namespace
}  // namespace tavix::testing
