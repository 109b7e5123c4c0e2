// The file layer: the one way the system touches the file system.
//
// Every table, index, text and raw file operation goes through OsFile and the
// path functions below, so that
//   - a short write is always reported (write_at/write either write all bytes
//     or say how many they wrote and why),
//   - exclusive and shared opening mean the same everywhere (an advisory lock
//     taken without waiting; a file another process holds fails with
//     EWOULDBLOCK, which os_code() turns into 32), and a held file is
//     neither emptied by a create nor removed,
//   - one run has the directory to itself (hold_run_directory),
//   - no create empties a file that is an input of the run or a table held
//     open, under whatever name or link it is reached (the guards below),
//   - tests can make the Nth open, create, read, write, flush, truncate,
//     close or remove fail (the fault seam at the end of this file).
//
// Errors are errno values; nothing here raises run-time errors. The layers
// above turn them into the errors their operations name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavix {

// WriteIfAllowed: read-write, or read-only where the file's permissions or
// a read-only file system refuse writing (EACCES, EPERM, EROFS): a file
// that is only read must open whatever its protection, and a write to it
// then fails with the error that refused it.
enum class Access { ReadOnly, ReadWrite, WriteIfAllowed };
// Exclusive: no other process may open the file while we hold it.
// Shared: others may share it but not hold it exclusively. None: no lock.
enum class Lock { None, Shared, Exclusive };

// Which file, and its state as the operating system keeps it: the same
// device, inode, size, modification and change times mean that nothing
// wrote to the file in between (short of setting the clock back), since
// every write sets both times and setting the modification time back sets
// the change time.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = -1;  // -1: not known
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool known() const { return size >= 0; }
  bool operator==(const FileIdentity&) const = default;
  // The file's last change lies clearly before `seen_ns` (the wall clock
  // read just before this identity was taken): a write after that moment
  // would give the file a later change time, so an equal identity found
  // later proves that nothing wrote to it in between. A change as recent
  // as the times' granularity proves nothing: a write in the same tick
  // could leave the same times.
  bool settled_before(std::int64_t seen_ns) const;
  // How coarse the file's times may be: times that show a part of a second
  // come from a file system that keeps finer times, whose ticks are at most
  // a hundredth of a second (the kernel's clock tick): 0.1 s then; 2 s for
  // times on whole seconds (some file systems keep no finer times).
  std::int64_t granularity_ns() const;
};

// The wall clock in nanoseconds since the epoch, the clock of file times.
std::int64_t wall_clock_ns();

// A file's identity as noted at a moment: the one proof the system has that
// a file it closed is still what it left there. It proves a later identity
// unchanged when the two are the same and the noted one had settled by the
// moment it was noted (settled_before): every write since would have moved
// a time. Limits: a program that writes the file and sets both times back
// (the change time cannot be set back without setting the clock back), and
// a file system whose times are coarser than they look (granularity_ns).
struct NotedIdentity {
  FileIdentity file;
  std::int64_t seen = 0;  // the wall clock read just before `file` was taken
  bool proves_unchanged(const FileIdentity& now) const {
    return file.known() && now == file && file.settled_before(seen);
  }
};
// Sets how coarse file times are taken to be, whatever they show (0: by
// the times, as above). Tests that must see a file settle, or never, set it.
void set_times_granularity_ns(std::int64_t ns);

class OsFile {
 public:
  OsFile() = default;
  ~OsFile();
  OsFile(OsFile&& o) noexcept;
  OsFile& operator=(OsFile&& o) noexcept;
  OsFile(const OsFile&) = delete;
  OsFile& operator=(const OsFile&) = delete;

  // Opens an existing ordinary file. Returns 0 or the errno (EISDIR for a
  // directory, EWOULDBLOCK when another process holds the lock).
  int open(const std::string& path, Access access, Lock lock);
  // Creates the file, or empties an existing one, read-write. Returns 0 or
  // errno; EEXIST, with nothing written, when the file is one that no
  // create may empty (guard_input, guard). With `keep`, an existing file
  // keeps its bytes (the caller writes it afresh unless it already holds
  // what it would write). Emptying a file is a truncate of the fault seam;
  // when it fails, the file stays as it was.
  int create(const std::string& path, Lock lock, bool keep = false);

  bool is_open() const { return fd_ >= 0; }
  // Opened read-only in place of read-write (Access::WriteIfAllowed): the
  // error that refused writing, which every write and cut returns; else 0.
  int write_denied() const { return write_denied_; }
  // No create may empty this file while it is open (a table in use).
  void guard();
  const std::string& path() const { return path_; }

  // Reads up to n bytes at `offset`; returns the count (short only at the end
  // of the file), or -1 with `err` set.
  long read_at(void* buf, std::size_t n, std::uint64_t offset, int& err);
  // Writes n bytes at `offset`; returns n, or fewer with `err` set (ENOSPC
  // when the system wrote less without an error of its own).
  long write_at(const void* buf, std::size_t n, std::uint64_t offset, int& err);

  // Sequential access at the file's own position.
  long read(void* buf, std::size_t n, int& err);
  long write(const void* buf, std::size_t n, int& err);
  std::uint64_t position() const { return pos_; }
  void set_position(std::uint64_t p) { pos_ = p; }

  // The file's size, or -1 with `err` set.
  std::int64_t size(int& err);
  // The file's identity now (not known when the file is not open).
  FileIdentity identity() const;
  // The identity noted now (see NotedIdentity).
  NotedIdentity noted_identity() const {
    NotedIdentity n;
    n.seen = wall_clock_ns();
    n.file = identity();
    return n;
  }
  // Cuts the file at `length`. Returns 0 or errno.
  int truncate(std::uint64_t length);
  // Marks the point where everything written must be complete. Writes go
  // straight to the operating system (nothing is buffered here), so nothing
  // is left to hand over; the disk itself is not forced (no fdatasync): a run
  // closes hundreds of files, and waiting for the disk at each would cost
  // seconds while guarding only against a power cut. It stays a call, and a
  // fault point, so that failures at this step are tested.
  int flush();
  // Closes the file (also when the close reports an error). Returns 0 or errno.
  int close();
  // Removes the file's name while the file is still held, so that nobody
  // opens it in between; nothing when the name leads elsewhere by now.
  // Returns 0 or errno. The file stays open.
  int remove();

 private:
  void unguard();
  // The end of open() and create(): `fd`, a regular file of that device and
  // inode, locked as asked, becomes this file; on a lock that cannot be had
  // it is closed and the error returned.
  int take(int fd, const std::string& path, Lock lock, std::uint64_t device, std::uint64_t inode,
           int write_denied);

  int fd_ = -1;
  std::uint64_t pos_ = 0;
  std::string path_;
  int write_denied_ = 0;
  bool guarded_ = false;
  std::uint64_t device_ = 0;  // the open file's, for its guard
  std::uint64_t inode_ = 0;
};

// The inputs of the run: no create may empty the file `path` names now
// (when there is one), under this or any other name, until
// forget_inputs(). The run never deletes an input, so its device and inode
// stay its own while the run lasts.
void guard_input(const std::string& path);
void forget_inputs();

// Called before every open and create of a file, so that a layer that keeps
// writes back for a while (the table store's write-behind) can hand them to
// the operating system first: whoever opens a file then reads what the
// program has written. One hook; nullptr removes it.
using BeforeOpenHook = void (*)();
void set_before_open_hook(BeforeOpenHook hook);

// Deletes a file. Returns 0 or errno: EWOULDBLOCK, with nothing removed,
// when another holder has the file open (another process, or another open
// of this one), unless it is an input of the run or a table held open and
// guarded here (guard_input, guard): then the name goes and the file stays
// under its other names.
int remove_file(const std::string& path);

// A run's files are a set made in one directory (the working tables, the
// scratch file, the index files): a second run there would erase and make
// them anew under the first, between its steps, where no lock of a single
// file reaches. So a run holds the directory itself (an advisory lock on
// the directory, no file of its own): a run that finds it held by another
// finds every file in it held, as by that other process (opens, creates
// and removes fail with EWOULDBLOCK), and so writes nothing there. Where
// the directory cannot be locked at all (some network file systems), the
// locks of the single files are all there is.
enum class RunDirectory { Held, HeldElsewhere, NotLockable };
RunDirectory hold_run_directory();  // the current directory
void release_run_directory();
// True when `path` names an existing ordinary file.
bool is_ordinary_file(const std::string& path);
// The names of the entries of a directory ("." for the current one); the
// ordinary files among them only.
std::vector<std::string> list_ordinary_files(const std::string& dir);

// For the checks of debug builds: the file `path` holds `bytes` at `offset`,
// read past the fault seam (a check must not move the seam's counts).
bool file_holds(const std::string& path, std::uint64_t offset, const unsigned char* bytes,
                std::size_t n);

// `name` with `extension` (".dbf", say) added when its last component has
// no "." of its own.
std::string with_default_extension(std::string_view name, std::string_view extension);

// The operating system's error code as the error reports show it: the DOS
// codes the reports have always carried (2 file not found, 5 access denied,
// 32 sharing violation, ...).
int os_code(int err);

// ---- Fault seam (tests only) ---------------------------------------------
namespace faults {

enum class Op { Open, Create, Read, Write, Flush, Truncate, Close, Remove, kCount };

// Makes the nth call (1-based, counted from now) of `op` fail with `err`; a
// short count makes a read or write transfer half the bytes instead of failing.
void arm(Op op, long nth, int err, bool short_count = false);
// Fills the disk at the nth write (counted from now): from there on, a
// write fails with ENOSPC where it would make its file longer; the bytes
// that fall within the file as it is are written, as on a real full disk.
void fill_disk(long nth);
// Removes every armed fault and resets the counters.
void reset();
// Calls of `op` since the last reset.
long count(Op op);
// Tells `fn` of every call as it is counted: the op, its number since the
// last reset and the file's path; nullptr stops it. Lets a test see what
// each numbered call was about before it arms one.
using Observer = void (*)(Op op, long nth, const std::string& path);
void observe(Observer fn);
// Inside the observer: where the read or write counted goes (its offset and
// byte count), or the length a truncate cuts to; 0 for the other calls.
std::uint64_t call_offset();
std::size_t call_length();

}  // namespace faults

}  // namespace tavix
