// Tables in set-ups a real run meets: a table the user may not write. The
// table store reads it as any other and never writes what it may not.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "table/dbf.h"
#include "table_fixture.h"

namespace tavix::testing {
namespace {

using TableFaults = TableTest;

// "gencode/subcode file" of an error, as the report names it.
std::string named(const Error& e) {
  return std::to_string(e.gencode) + "/" + std::to_string(e.subcode) + " " + e.filename;
}

// As root, the effective user becomes another one for the scope, so that
// the permissions of the test's files hold.
class AsAnotherUser {
 public:
  AsAnotherUser() {
    if (geteuid() == 0) switched_ = seteuid(65534) == 0;
  }
  ~AsAnotherUser() {
    if (switched_) (void)seteuid(0);
  }
  AsAnotherUser(const AsAnotherUser&) = delete;
  AsAnotherUser& operator=(const AsAnotherUser&) = delete;

 private:
  bool switched_ = false;
};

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
  recorder().retries_left = 0;
  other = Table::open("ti.dbf", true, true);
  EXPECT_EQ(other, nullptr);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0].oscode, 32);

  replace(sym("NR"), Value::chr("X"));
  EXPECT_THROW(dbcloseall(), RunEnd);  // where the change reaches the file
  ASSERT_EQ(errors().size(), 2u);
  EXPECT_EQ(named(errors()[1]), "24/1011 ti.dbf");  // Write error
  EXPECT_EQ(errors()[1].oscode, 5);
  dbcloseall();
  EXPECT_EQ(read_file("ti.dbf"), before);
}

}  // namespace
}  // namespace tavix::testing
