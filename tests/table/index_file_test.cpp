// Reopening index files that do not hold together: every fault gives
// "Corruption detected" (or the open error), never a crash or a wrong order.
#include "area_helpers.h"
#include "table/order_file.h"

namespace tavix::testing {
namespace {

using IndexFileTest = TableTest;

// ti2 (NR C 4, FYEAR N 4) with nr.ntx written and closed; the table stays
// open in area 1 without orders.
Bytes make_index() {
  EXPECT_TRUE(
      dbcreate("ti2", {TableTest::def("NR", "C", 4), TableTest::def("FYEAR", "N", 4)}, true));
  for (int i = 0; i < 6; ++i) {
    dbappend();
    replace(sym("NR"), Value::chr(numbered("P", 6 - i)));
    replace(sym("FYEAR"), Value::integer(1990 + i % 3, 4));
  }
  EXPECT_TRUE(dbcreateindex("nr", "nr", field_block("NR")));
  ordlistclear();
  return TableTest::read_file("nr.ntx");
}

// ORDLISTADD on the file as it is now: the error it raised (gencode 0: none).
Error reopen() {
  recorder().clear();
  recorder().reply_with(ErrorRecorder::Reply::Quit);
  try {
    ordlistadd("nr");
  } catch (const RunEnd&) {
  }
  recorder().reply_with(ErrorRecorder::Reply::Default);
  return recorder().errors().empty() ? Error{} : recorder().errors()[0];
}

void expect_corrupt(const Error& e, const std::string& what) {
  EXPECT_TRUE(is_error(e, {.subsystem = "DBFNTX",
                           .gencode = 32,
                           .subcode = 1012,
                           .filename = "nr.ntx",
                           .can_retry = false,
                           .can_default = false}))
      << what;
  EXPECT_TRUE(current_area().orders.empty()) << what;
}

TEST_F(IndexFileTest, TheUntouchedFileReopens) {
  Bytes good = make_index();
  EXPECT_EQ(reopen().gencode, 0);
  EXPECT_EQ(walk(), (std::vector<int>{6, 5, 4, 3, 2, 1}));
}

TEST_F(IndexFileTest, ATruncatedFileIsCorruptAtEveryLength) {
  Bytes good = make_index();
  for (std::size_t len = 0; len < good.size(); ++len) {
    write_file("nr.ntx", Bytes(good.begin(), good.begin() + static_cast<long>(len)));
    expect_corrupt(reopen(), numbered("length ", static_cast<long>(len)));
  }
}

TEST_F(IndexFileTest, AnAlteredByteIsCorruptWherever) {
  Bytes good = make_index();
  for (std::size_t i = 0; i < good.size(); ++i) {
    Bytes bad = good;
    bad[i] ^= 0x20;
    write_file("nr.ntx", bad);
    expect_corrupt(reopen(), numbered("byte ", static_cast<long>(i)));
  }
}

TEST_F(IndexFileTest, ConsistentButWrongHeadersAreCorrupt) {
  Bytes good = make_index();
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
  };
  const Case cases[] = {
      {"count larger than the entries", [](Bytes& b) { b[32] = 7; }},
      {"count smaller than the entries", [](Bytes& b) { b[32] = 5; }},
      {"an extra entry beyond the count", [](Bytes& b) { b.resize(b.size() + 8, 'x'); }},
      {"key text of no field", [](Bytes& b) { b[19] = 'Z', b[20] = 'Z'; }},
      {"key text of a field of another type",
       [](Bytes& b) {
         const char t[] = "FYEAR";
         b[18] = 5;
         for (int i = 0; i < 5; ++i)
           b[19 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(t[i]);
       }},
      {"key text that is an expression",
       [](Bytes& b) {
         const char t[] = "NR+1";
         b[18] = 4;
         for (int i = 0; i < 4; ++i)
           b[19 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(t[i]);
       }},
      {"a record number beyond the table", [](Bytes& b) { b[64 + 4] = 9; }},
      {"keys out of order",
       [](Bytes& b) { std::swap(b[64], b[64 + 8]), std::swap(b[65], b[65 + 8]); }},
      {"version 2", [](Bytes& b) { b[8] = 2; }},
      {"key length 0", [](Bytes& b) { b[14] = 0; }},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    c.change(bad);
    reseal_order_image(bad.data(), bad.size());
    write_file("nr.ntx", bad);
    expect_corrupt(reopen(), c.what);
  }
}

TEST_F(IndexFileTest, AnIndexOfMoreRecordsThanTheTableIsCorrupt) {
  make_index();
  dbgoto(1);
  dbdelete();
  dbpack();  // no order open: nr.ntx still holds six records
  expect_corrupt(reopen(), "after pack");
}

TEST_F(IndexFileTest, AnIndexFileLeftHalfWrittenIsCorrupt) {
  make_index();
  ASSERT_TRUE(ordlistadd("nr"));
  // A change marks the file as changed on disk; the process "dies" with the
  // changes unwritten: a copy of the file taken now must not reopen.
  dbgoto(2);
  replace(sym("NR"), Value::chr("A"));
  dbskip(0);
  Bytes stale = read_file("nr.ntx");
  ordlistclear();
  write_file("nr.ntx", stale);
  expect_corrupt(reopen(), "stale");
}

}  // namespace
}  // namespace tavix::testing
