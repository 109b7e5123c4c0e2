// The file layer: locks, short writes, the fault seam, the OS codes of reports.
#include "core/fileio.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/as_another_user.h"
#include "support/scratch_dir.h"

namespace tavix {
namespace {

using testing::AsAnotherUser;
using testing::ScratchDir;

TEST(FileIo, ExclusiveLockRefusesSecondOpenerWithCode32) {
  ScratchDir dir;
  OsFile a, b;
  ASSERT_EQ(a.create("t.dbf", Lock::Exclusive), 0);
  int err = b.open("t.dbf", Access::ReadOnly, Lock::Shared);
  EXPECT_EQ(err, EWOULDBLOCK);
  EXPECT_EQ(os_code(err), 32);
  // Creating over a held file must not empty it.
  int werr;
  ASSERT_EQ(a.write_at("abc", 3, 0, werr), 3);
  EXPECT_EQ(b.create("t.dbf", Lock::Exclusive), EWOULDBLOCK);
  EXPECT_EQ(a.size(werr), 3);
  a.close();
  EXPECT_EQ(b.open("t.dbf", Access::ReadOnly, Lock::Shared), 0);
}

TEST(FileIo, OpenErrorsCarryTheirCodes) {
  ScratchDir dir;
  OsFile f;
  EXPECT_EQ(os_code(f.open("missing.dbf", Access::ReadWrite, Lock::Exclusive)), 2);
  EXPECT_EQ(os_code(f.open(".", Access::ReadOnly, Lock::None)), 5);
}

TEST(FileIo, FaultSeamFailsTheNthCall) {
  ScratchDir dir;
  faults::reset();
  OsFile f;
  ASSERT_EQ(f.create("x", Lock::None), 0);
  faults::arm(faults::Op::Write, 2, ENOSPC);
  int err;
  EXPECT_EQ(f.write("ab", 2, err), 2);
  EXPECT_EQ(f.write("cd", 2, err), 0);
  EXPECT_EQ(err, ENOSPC);
  EXPECT_EQ(f.write("ef", 2, err), 2);

  faults::arm(faults::Op::Write, 1, 0, /*short_count=*/true);
  EXPECT_EQ(f.write("ghij", 4, err), 2);  // a short write is reported
  EXPECT_EQ(err, ENOSPC);

  faults::arm(faults::Op::Read, 1, EIO);
  char buf[4];
  EXPECT_EQ(f.read_at(buf, 4, 0, err), -1);
  EXPECT_EQ(err, EIO);
  EXPECT_EQ(faults::count(faults::Op::Write), 4);

  faults::arm(faults::Op::Close, 1, EIO);
  EXPECT_EQ(f.close(), EIO);
  EXPECT_FALSE(f.is_open());
  faults::reset();
}

// An identity proves a file unchanged only once its last change is older
// than the times' granularity at the moment it was taken.
TEST(FileIo, AnIdentityIsSettledOnceItsTimesAreClearlyOlderThanTheLook) {
  ScratchDir dir;
  OsFile f;
  int err;
  ASSERT_EQ(f.create("t.dbf", Lock::Exclusive), 0);
  ASSERT_EQ(f.write_at("abc", 3, 0, err), 3);
  const std::int64_t now = wall_clock_ns();
  const FileIdentity just_written = f.identity();
  EXPECT_FALSE(just_written.settled_before(now));
  EXPECT_TRUE(just_written.settled_before(now + 3'000'000'000));

  // Setting the modification time back leaves the change time of now.
  const struct timespec old_times[2] = {{631152000, 0}, {631152000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "t.dbf", old_times, 0), 0);
  const FileIdentity backdated = f.identity();
  EXPECT_NE(backdated, just_written);
  EXPECT_FALSE(backdated.settled_before(now));

  EXPECT_FALSE(FileIdentity{}.settled_before(now + 3'000'000'000));

  // Times on whole seconds may come from a file system that keeps no finer
  // ones: they settle only two seconds on; finer times after a tenth.
  FileIdentity whole = just_written;
  whole.mtime_ns = 5'000'000'000;
  whole.ctime_ns = 7'000'000'000;
  FileIdentity fine = whole;
  fine.ctime_ns += 1;
  EXPECT_FALSE(whole.settled_before(7'200'000'000));
  EXPECT_TRUE(whole.settled_before(9'100'000'000));
  EXPECT_TRUE(fine.settled_before(7'200'000'000));
  EXPECT_FALSE(fine.settled_before(7'050'000'000));
}

// A write-protected file opens for WriteIfAllowed read-only, with the same
// exclusive lock; every write and cut fails with the error that refused
// writing, and nothing reaches the file. ReadWrite still refuses it.
TEST(FileIo, AFileThatMayNotBeWrittenOpensReadOnlyAndRefusesEveryWrite) {
  ScratchDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  testing::write_file("t.dbf", "abc");
  ASSERT_EQ(chmod("t.dbf", 0444), 0);
  AsAnotherUser user;
  if (faccessat(AT_FDCWD, "t.dbf", W_OK, AT_EACCESS) == 0)
    GTEST_SKIP() << "this user may write a file of mode 444";

  OsFile f, other;
  EXPECT_EQ(f.open("t.dbf", Access::ReadWrite, Lock::Exclusive), EACCES);
  ASSERT_EQ(f.open("t.dbf", Access::WriteIfAllowed, Lock::Exclusive), 0);
  EXPECT_EQ(f.write_denied(), EACCES);
  EXPECT_EQ(other.open("t.dbf", Access::ReadOnly, Lock::Shared), EWOULDBLOCK);
  int err = 0;
  char buf[3];
  EXPECT_EQ(f.read_at(buf, 3, 0, err), 3);
  EXPECT_EQ(f.write_at("xyz", 3, 0, err), 0);
  EXPECT_EQ(err, EACCES);
  EXPECT_EQ(f.truncate(0), EACCES);
  EXPECT_EQ(f.close(), 0);
  EXPECT_EQ(testing::read_file("t.dbf"), "abc");

  // A file that may be written opens read-write as ever.
  testing::write_file("w.dbf", "abc");
  ASSERT_EQ(f.open("w.dbf", Access::WriteIfAllowed, Lock::Exclusive), 0);
  EXPECT_EQ(f.write_denied(), 0);
  EXPECT_EQ(f.write_at("x", 1, 0, err), 1);
}

// No create empties an input or a table held open, by its own name or
// through a symbolic or hard link: EEXIST, and the file keeps its bytes.
TEST(FileIo, ACreateRefusesAFileThatIsAnInputOrHeldOpenUnderAnyName) {
  ScratchDir dir;
  testing::write_file("ti.dbf", "input");
  testing::write_file("vos.dbf", "in use");
  ASSERT_EQ(symlink("ti.dbf", "rao.dbf"), 0);
  ASSERT_EQ(link("ti.dbf", "fyear.ntx"), 0);
  ASSERT_EQ(symlink("vos.dbf", "ipc.ntx"), 0);
  guard_input("ti.dbf");
  guard_input("missing.dbf");  // guards nothing
  OsFile held, f;
  ASSERT_EQ(held.open("vos.dbf", Access::ReadWrite, Lock::Exclusive), 0);
  held.guard();

  for (const char* name : {"ti.dbf", "rao.dbf", "fyear.ntx", "vos.dbf", "ipc.ntx"}) {
    EXPECT_EQ(f.create(name, Lock::Exclusive), EEXIST) << name;
    EXPECT_EQ(f.create(name, Lock::None, /*keep=*/true), EEXIST) << name;
  }
  EXPECT_EQ(testing::read_file("ti.dbf"), "input");
  EXPECT_EQ(testing::read_file("vos.dbf"), "in use");
  EXPECT_EQ(f.create("missing.dbf", Lock::Exclusive), 0);  // a new file is no input
  f.close();

  // A table's guard lasts while it is open (also across a move); the
  // inputs' until they are forgotten.
  OsFile moved = std::move(held);
  EXPECT_EQ(f.create("ipc.ntx", Lock::None), EEXIST);
  moved.close();
  EXPECT_EQ(f.create("ipc.ntx", Lock::None), 0);
  f.close();
  forget_inputs();
  EXPECT_EQ(f.create("rao.dbf", Lock::None), 0);
  EXPECT_EQ(testing::read_file("ti.dbf"), "");
}

// A full disk: from the write that fills it on, a write gets only the room
// within its file; the rest fails with ENOSPC.
TEST(FileIo, AFullDiskWritesOnlyWithinTheFile) {
  ScratchDir dir;
  faults::reset();
  OsFile f;
  ASSERT_EQ(f.create("x", Lock::None), 0);
  int err = 0;
  ASSERT_EQ(f.write_at("abcd", 4, 0, err), 4);
  faults::fill_disk(1);
  EXPECT_EQ(f.write_at("XY", 2, 1, err), 2);  // over bytes the file has
  EXPECT_EQ(f.write_at("123", 3, 3, err), 1);
  EXPECT_EQ(err, ENOSPC);
  EXPECT_EQ(f.write_at("5", 1, 4, err), 0);
  EXPECT_EQ(err, ENOSPC);
  faults::reset();
  EXPECT_EQ(f.write_at("5", 1, 4, err), 1);
  f.close();
  EXPECT_EQ(testing::read_file("x"), "aXY15");
}

// A file another holder has open (exclusive or shared; another open of
// this process counts, as flock locks do) is not removed: it is in use.
TEST(FileIo, AHeldFileIsNotRemoved) {
  ScratchDir dir;
  for (Lock held : {Lock::Exclusive, Lock::Shared}) {
    testing::write_file("t.dbf", "abc");
    OsFile holder;
    ASSERT_EQ(holder.open("t.dbf", Access::ReadOnly, held), 0);
    EXPECT_EQ(remove_file("t.dbf"), EWOULDBLOCK);
    EXPECT_EQ(testing::read_file("t.dbf"), "abc");
    holder.close();
    EXPECT_EQ(remove_file("t.dbf"), 0);
    EXPECT_FALSE(is_ordinary_file("t.dbf"));
  }
  // A link goes, not what it leads to, held or not.
  testing::write_file("t.dbf", "abc");
  ASSERT_EQ(symlink("t.dbf", "l.dbf"), 0);
  OsFile holder;
  ASSERT_EQ(holder.open("t.dbf", Access::ReadOnly, Lock::Exclusive), 0);
  EXPECT_EQ(remove_file("l.dbf"), 0);
  EXPECT_EQ(testing::read_file("t.dbf"), "abc");
  EXPECT_EQ(remove_file("missing.dbf"), ENOENT);
}

// OsFile::remove lets the name go while the file is still held (nobody can
// open it in between), and only while the name is still the file's.
TEST(FileIo, RemoveLetsTheNameGoWhileTheFileIsHeld) {
  ScratchDir dir;
  testing::write_file("t.dbf", "old");
  OsFile first;
  ASSERT_EQ(first.create("t.dbf", Lock::Exclusive, /*keep=*/true), 0);
  EXPECT_EQ(first.remove(), 0);
  EXPECT_FALSE(is_ordinary_file("t.dbf"));
  EXPECT_EQ(first.remove(), ENOENT);  // the name is no longer its own
  testing::write_file("t.dbf", "new");
  OsFile second;
  EXPECT_EQ(second.open("t.dbf", Access::ReadOnly, Lock::Exclusive), 0);
  char buf[3];
  int err = 0;
  ASSERT_EQ(second.read_at(buf, 3, 0, err), 3);
  EXPECT_EQ(std::string(buf, 3), "new");
}

// Emptying an existing file is a truncate of the fault seam: when it fails,
// the create fails and the file keeps its bytes. A new (empty) file needs
// no cut, so nothing can fail there.
TEST(FileIo, ACreateThatCannotEmptyItsFileLeavesItAsItWas) {
  ScratchDir dir;
  faults::reset();
  testing::write_file("t.dbf", "abc");
  OsFile f;
  faults::arm(faults::Op::Truncate, 1, EIO);
  EXPECT_EQ(f.create("t.dbf", Lock::Exclusive), EIO);
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(testing::read_file("t.dbf"), "abc");
  faults::reset();
  faults::arm(faults::Op::Truncate, 1, EIO);
  EXPECT_EQ(f.create("new.dbf", Lock::Exclusive), 0);
  EXPECT_EQ(faults::count(faults::Op::Truncate), 0);
  faults::reset();
}

// A run holds its directory: a second run there finds every file held
// (opens, creates and removes fail with code 32) and so touches none.
TEST(FileIo, ARunFindingItsDirectoryHeldFindsEveryFileHeld) {
  ScratchDir dir;
  testing::write_file("t.dbf", "abc");
  // The other run: a lock on the directory through a descriptor of its own.
  const int other = ::open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(hold_run_directory(), RunDirectory::HeldElsewhere);
  OsFile f;
  EXPECT_EQ(f.open("t.dbf", Access::ReadOnly, Lock::Shared), EWOULDBLOCK);
  EXPECT_EQ(f.create("n.dbf", Lock::Exclusive), EWOULDBLOCK);
  EXPECT_EQ(remove_file("t.dbf"), EWOULDBLOCK);
  EXPECT_FALSE(is_ordinary_file("n.dbf"));
  EXPECT_EQ(testing::read_file("t.dbf"), "abc");
  release_run_directory();
  EXPECT_EQ(f.open("t.dbf", Access::ReadOnly, Lock::Shared), 0);
  f.close();
  ::close(other);

  // Held by this run, the directory refuses the next one.
  EXPECT_EQ(hold_run_directory(), RunDirectory::Held);
  const int next = ::open(".", O_RDONLY | O_DIRECTORY);
  EXPECT_NE(flock(next, LOCK_EX | LOCK_NB), 0);
  release_run_directory();
  EXPECT_EQ(flock(next, LOCK_EX | LOCK_NB), 0);
  ::close(next);
}

TEST(FileIo, OsCodes) {
  struct Case {
    int err, code;
  } cases[] = {{ENOENT, 2},  {EACCES, 5}, {EWOULDBLOCK, 32}, {ENOSPC, 112}, {EIO, 29},
               {EEXIST, 80}, {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(os_code(c.err), c.code) << c.err;
}

}  // namespace
}  // namespace tavix
