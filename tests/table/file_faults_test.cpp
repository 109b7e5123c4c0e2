// Tables in set-ups a real run meets: a table the user may not write, an
// output name that is a link to a table in use, a disk that fills up
// during a create or an append. The table store never writes what it may
// not, never empties a table in use, and leaves no table file that other
// readers would misread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/endian.h"
#include "support/as_another_user.h"
#include "table/dbf.h"
#include "table_fixture.h"

namespace tavix::testing {
namespace {

using TableFaults = TableTest;

// "gencode/subcode file" of an error, as the report names it.
std::string named(const Error& e) {
  return std::to_string(e.gencode) + "/" + std::to_string(e.subcode) + " " + e.filename;
}

// A write-protected table opens and reads as any other; a change to it is
// a failed write like any other ("Write error", the file named with the
// error that refused writing), and the file keeps its bytes.
TEST_F(TableFaults, AWriteProtectedTableOpensAndAWriteToItIsAWriteError) {
  write_file("ti.dbf", raw_table({{"NR", 'C', 3}}, {" P01", " P02"}));
  const Bytes before = read_file("ti.dbf");
  ASSERT_EQ(chmod(".", 0777), 0);
  ASSERT_EQ(chmod("ti.dbf", 0444), 0);
  AsAnotherUser user;
  if (faccessat(AT_FDCWD, "ti.dbf", W_OK, AT_EACCESS) == 0)
    GTEST_SKIP() << "this user may write a file of mode 444";

  ASSERT_TRUE(dbusearea("ti"));
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(get(sym("NR")).text(), "P01");
  dbgoto(2);
  EXPECT_EQ(get(sym("NR")).text(), "P02");
  // Opened exclusive all the same.
  std::unique_ptr<Table> other;
  recorder().retry_first(0);
  other = Table::open("ti.dbf", true, true);
  EXPECT_EQ(other, nullptr);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_TRUE(is_error(errors()[0], {.oscode = 32}));

  replace(sym("NR"), Value::chr("X"));
  EXPECT_THROW(dbcloseall(), RunEnd);  // where the change reaches the file
  ASSERT_EQ(errors().size(), 2u);
  EXPECT_EQ(named(errors()[1]), "24/1011 ti.dbf");  // Write error
  EXPECT_TRUE(is_error(errors()[1], {.oscode = 5}));
  dbcloseall();
  EXPECT_EQ(read_file("ti.dbf"), before);
}

// A create whose name leads to a table in use (a symbolic or hard link)
// is a create error naming it; the table keeps its bytes. Retry and
// Default are offered as for any failed create.
TEST_F(TableFaults, ACreateOverATableInUseUnderAnotherNameIsACreateError) {
  write_file("vos.dbf", raw_table({{"ID", 'N', 4}}, {"    1"}));
  const Bytes before = read_file("vos.dbf");
  ASSERT_EQ(symlink("vos.dbf", "rao.dbf"), 0);
  ASSERT_EQ(link("vos.dbf", "temp.dbf"), 0);
  ASSERT_TRUE(dbusearea("vos"));
  dbselectarea(2);
  for (const char* name : {"rao", "temp", "vos"}) {
    SCOPED_TRACE(name);
    recorder().clear();
    EXPECT_FALSE(dbcreate(name, {def("YEAR", "N", 4)}, true));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(named(errors()[0]), "20/1004 " + std::string(name) + ".dbf");  // Create error
    EXPECT_TRUE(is_error(errors()[0], {.oscode = 80, .can_retry = true, .can_default = true}));
  }
  dbcloseall();
  EXPECT_EQ(read_file("vos.dbf"), before);
}

// A create that cannot write the header leaves no stub that no reader
// takes for a table: the file it made goes.
TEST_F(TableFaults, ACreateThatCannotWriteItsHeaderLeavesNoFile) {
  write_file("rao.dbf", raw_table({{"A", 'C', 1}}, {" x"}));  // a former run's
  for (bool short_count : {false, true}) {
    SCOPED_TRACE(short_count);
    faults::reset();
    faults::arm(faults::Op::Write, 1, ENOSPC, short_count);
    EXPECT_THROW(dbcreate("rao", {def("YEAR", "N", 4), def("IPC3", "N", 8, 4)}, true), RunEnd);
    EXPECT_EQ(named(errors().back()), "24/1011 rao.dbf");
    EXPECT_FALSE(std::filesystem::exists("rao.dbf"));
    EXPECT_FALSE(current_area().in_use());
  }
}

// The disk fills while records are appended: the write error ends the run,
// and the table is closed cut back to the records it last held whole,
// with its end-of-file mark, so no reader sees part of a record.
TEST_F(TableFaults, ATableWhoseAppendsFoundNoRoomIsCutBackToItsLastWholeState) {
  make_table("ti2", {def("NR", "C", 10), def("FYEAR", "N", 4)});
  for (int i = 0; i < 3; ++i) {
    dbappend();
    replace(sym("NR"), Value::chr(numbered("P", i)));
  }
  dbcloseall();
  ASSERT_TRUE(dbusearea("ti2"));
  const Bytes whole = read_file("ti2.dbf");
  faults::fill_disk(1);
  EXPECT_THROW(
      {
        for (int i = 0; i < 20000; ++i) dbappend();  // more than one block of appends
      },
      RunEnd);
  EXPECT_EQ(named(errors().back()), "24/1011 ti2.dbf");
  // The run ends: its tables are closed (the disk still full).
  dbcloseall();
  faults::reset();
  EXPECT_EQ(read_file("ti2.dbf"), whole);
}

// The steps that make a file agree with its header again: the end-of-file
// mark, the cut behind it and the header's count. Whichever of them fails
// once (with an error or short), the write error ends the run, and the
// table closed at its end holds together: after an append, the records it
// last held whole; after a pack, the live records (they stood in front
// before the first of those steps).
TEST_F(TableFaults, AFailedEndMarkCutOrHeaderLeavesAWholeTable) {
  struct Case {
    const char* what;
    faults::Op op;
    long nth;  // among the calls of op from the step on
    bool short_count;
  };
  const Case steps[] = {
      {"end mark", faults::Op::Write, 1, false},
      {"header", faults::Op::Write, 2, false},
      {"header, short", faults::Op::Write, 2, true},
      {"cut", faults::Op::Truncate, 1, false},
  };
  auto made = [&](int records) {
    faults::reset();
    std::filesystem::remove("temp.dbf");
    make_table("temp", {def("NAME", "C", 10)});
    for (int i = 0; i < records; ++i) {
      dbappend();
      replace(sym("NAME"), Value::chr(numbered("R", i)));
    }
    dbcloseall();
    ASSERT_TRUE(dbusearea("temp"));
  };
  for (const Case& c : steps) {
    SCOPED_TRACE(c.what);
    // Appended records meet the failure at the close.
    made(2);
    const Bytes two = read_file("temp.dbf");
    dbappend();
    replace(sym("NAME"), Value::chr("R9"));
    dbgotop();  // the record reaches the file; the header waits for the close
    faults::reset();
    if (c.op == faults::Op::Truncate) {
      // A file the close need not cut: the cut is not even tried.
      dbcloseall();
      EXPECT_EQ(faults::count(faults::Op::Truncate), 0);
    } else {
      faults::arm(c.op, c.nth, EIO, c.short_count);
      EXPECT_THROW(dbcloseall(), RunEnd);
      EXPECT_EQ(named(errors().back()), "24/1011 temp.dbf");
      dbcloseall();
      EXPECT_EQ(read_file("temp.dbf"), two);
    }
    // A pack of four records, two of them deleted, meets it.
    made(4);
    for (int k : {1, 3}) {
      dbgoto(k);
      dbdelete();
    }
    dbgoto(1);
    current_area().table->write_through();  // the marks are in the file
    faults::reset();
    // The records moved (one write), then the mark, the cut, the header.
    faults::arm(c.op, c.op == faults::Op::Write ? c.nth + 1 : c.nth, EIO, c.short_count);
    EXPECT_THROW(dbpack(), RunEnd);
    EXPECT_EQ(named(errors().back()), "24/1011 temp.dbf");
    dbcloseall();
    faults::reset();
    const Bytes packed = read_file("temp.dbf");
    ASSERT_GE(packed.size(), 32u);
    const std::uint32_t count = get_le32(packed.data() + 4);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(packed.size(), get_le16(packed.data() + 8) + count * 11 + 1);
    EXPECT_EQ(packed.back(), 0x1A);
    ASSERT_TRUE(dbusearea("temp"));
    ASSERT_EQ(current_area().table->count(), 2u);
    EXPECT_EQ(get(sym("NAME")).text().substr(0, numbered("R", 1).size()), numbered("R", 1));
    dbcloseall();
  }
}

}  // namespace
}  // namespace tavix::testing
