// The file layer on POSIX: open/create with advisory locks, positioned reads
// and writes that report short counts, and the fault seam.
#include "core/fileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tavix {
namespace faults {
namespace {

struct Armed {
  long nth = 0;  // 0: nothing armed
  int err = 0;
  bool short_count = false;
};

constexpr int kOps = static_cast<int>(Op::kCount);
long g_count[kOps] = {};
Armed g_armed[kOps] = {};
bool g_any_armed = false;
Observer g_observer = nullptr;
long g_disk_full_at = 0;          // the write that fills the disk; 0: never
std::uint64_t g_call_offset = 0;  // of the read or write being counted
std::size_t g_call_length = 0;

}  // namespace

void arm(Op op, long nth, int err, bool short_count) {
  int i = static_cast<int>(op);
  g_armed[i] = Armed{g_count[i] + nth, err, short_count};
  g_any_armed = true;
}

void fill_disk(long nth) {
  g_disk_full_at = g_count[static_cast<int>(Op::Write)] + nth;
  g_any_armed = true;
}

void reset() {
  for (int i = 0; i < kOps; ++i) {
    g_count[i] = 0;
    g_armed[i] = Armed{};
  }
  g_disk_full_at = 0;
  g_any_armed = false;
}

long count(Op op) {
  return g_count[static_cast<int>(op)];
}

void observe(Observer fn) {
  g_observer = fn;
}

std::uint64_t call_offset() {
  return g_call_offset;
}

std::size_t call_length() {
  return g_call_length;
}

// Counts a call of `op` on `path`; returns the armed fault when this call
// must fail.
static const Armed* hit(Op op, const std::string& path, std::uint64_t offset = 0,
                        std::size_t length = 0) {
  int i = static_cast<int>(op);
  ++g_count[i];
  g_call_offset = offset;
  g_call_length = length;
  if (g_observer != nullptr) g_observer(op, g_count[i], path);
  if (!g_any_armed || g_armed[i].nth != g_count[i]) return nullptr;
  return &g_armed[i];
}

// The room a write of n bytes at `offset` finds once the disk is full: the
// bytes up to the file's end (n when the disk has room).
static std::size_t room(int fd, std::uint64_t offset, std::size_t n) {
  if (g_disk_full_at == 0 || g_count[static_cast<int>(Op::Write)] < g_disk_full_at) return n;
  struct stat st;
  if (fstat(fd, &st) != 0) return 0;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  return offset >= size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(n, size - offset));
}

}  // namespace faults

using faults::Op;

namespace {

int take_lock(int fd, Lock lock) {
  if (lock == Lock::None) return 0;
  int how = (lock == Lock::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  while (flock(fd, how) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? EWOULDBLOCK : errno;
  }
  return 0;
}

BeforeOpenHook g_before_open = nullptr;

// The files no create may empty: the inputs named by guard_input, and the
// open files that asked for it (one entry per guarded OsFile). Never
// destroyed: a file still open in another static object unguards itself
// when that object goes, whenever that is.
struct Guarded {
  std::uint64_t device;
  std::uint64_t inode;
};
std::vector<Guarded>& guarded_inputs() {
  static auto* g = new std::vector<Guarded>;
  return *g;
}
std::vector<Guarded>& guarded_open() {
  static auto* g = new std::vector<Guarded>;
  return *g;
}

bool is_guarded(const struct stat& st) {
  const auto dev = static_cast<std::uint64_t>(st.st_dev);
  const auto ino = static_cast<std::uint64_t>(st.st_ino);
  for (const auto* list : {&guarded_inputs(), &guarded_open()})
    for (const Guarded& g : *list)
      if (g.device == dev && g.inode == ino) return true;
  return false;
}

bool refuses_writing(int err) {
  return err == EACCES || err == EPERM || err == EROFS;
}

void before_open() {
  if (g_before_open != nullptr) g_before_open();
}

// The run's directory as hold_run_directory() found it: held by this
// process (its descriptor), held by another run, or not to be locked.
int g_directory_fd = -1;
bool g_directory_refused = false;

// The name still leads to the file `fd` is open on: nobody removed or
// replaced it between the open and the lock.
bool still_named(int fd, const std::string& path) {
  struct stat by_fd, by_name;
  return fstat(fd, &by_fd) == 0 && ::stat(path.c_str(), &by_name) == 0 &&
         by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino;
}

// How often an open or create starts again when the file it locked was
// removed or replaced under its name in the meantime: a bound, not a wait.
constexpr int kNameRaces = 16;

}  // namespace

RunDirectory hold_run_directory() {
  release_run_directory();
  int fd;
  do {
    fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return RunDirectory::NotLockable;
  if (int err = take_lock(fd, Lock::Exclusive)) {
    ::close(fd);
    if (err != EWOULDBLOCK) return RunDirectory::NotLockable;
    g_directory_refused = true;
    return RunDirectory::HeldElsewhere;
  }
  g_directory_fd = fd;
  return RunDirectory::Held;
}

void release_run_directory() {
  if (g_directory_fd >= 0) ::close(g_directory_fd);
  g_directory_fd = -1;
  g_directory_refused = false;
}

void set_before_open_hook(BeforeOpenHook hook) {
  g_before_open = hook;
}

void guard_input(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  guarded_inputs().push_back(
      {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
}

void forget_inputs() {
  guarded_inputs().clear();
}

OsFile::~OsFile() {
  unguard();
  if (fd_ >= 0) ::close(fd_);
}

OsFile::OsFile(OsFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      pos_(o.pos_),
      path_(std::move(o.path_)),
      write_denied_(o.write_denied_),
      guarded_(std::exchange(o.guarded_, false)),
      device_(o.device_),
      inode_(o.inode_) {}

OsFile& OsFile::operator=(OsFile&& o) noexcept {
  if (this != &o) {
    unguard();
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    pos_ = o.pos_;
    path_ = std::move(o.path_);
    write_denied_ = o.write_denied_;
    guarded_ = std::exchange(o.guarded_, false);
    device_ = o.device_;
    inode_ = o.inode_;
  }
  return *this;
}

void OsFile::guard() {
  if (fd_ < 0 || guarded_) return;
  guarded_open().push_back({device_, inode_});
  guarded_ = true;
}

void OsFile::unguard() {
  if (!guarded_) return;
  guarded_ = false;
  auto& g = guarded_open();
  for (auto it = g.begin(); it != g.end(); ++it)
    if (it->device == device_ && it->inode == inode_) {
      g.erase(it);
      return;
    }
}

namespace {

int open_path(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

int OsFile::take(int fd, const std::string& path, Lock lock, std::uint64_t device,
                 std::uint64_t inode, int write_denied) {
  if (int err = take_lock(fd, lock)) {
    ::close(fd);
    return err;
  }
  fd_ = fd;
  pos_ = 0;
  path_ = path;
  write_denied_ = write_denied;
  device_ = device;
  inode_ = inode;
  return 0;
}

int OsFile::open(const std::string& path, Access access, Lock lock) {
  if (fd_ >= 0) close();
  before_open();
  if (const auto* f = faults::hit(Op::Open, path)) return f->err;
  if (g_directory_refused) return EWOULDBLOCK;
  for (int race = 0;; ++race) {
    int denied = 0;
    int fd = open_path(path, access == Access::ReadOnly ? O_RDONLY : O_RDWR);
    if (fd < 0 && access == Access::WriteIfAllowed && refuses_writing(errno)) {
      denied = errno;
      fd = open_path(path, O_RDONLY);
    }
    if (fd < 0) return errno;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      int err = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
      ::close(fd);
      return err;
    }
    if (int err = take(fd, path, lock, static_cast<std::uint64_t>(st.st_dev),
                       static_cast<std::uint64_t>(st.st_ino), denied))
      return err;
    // Locked, but perhaps after another process removed the file under its
    // lock (an erase): what the name leads to now is opened instead.
    if (lock == Lock::None || race >= kNameRaces || still_named(fd_, path)) return 0;
    close();
  }
}

int OsFile::create(const std::string& path, Lock lock, bool keep) {
  if (fd_ >= 0) close();
  before_open();
  if (const auto* f = faults::hit(Op::Create, path)) return f->err;
  if (g_directory_refused) return EWOULDBLOCK;
  for (int race = 0;; ++race) {
    // Open without truncating first: a file another process holds must not
    // be emptied before we know we may have it.
    int fd = open_path(path, O_RDWR | O_CREAT);
    if (fd < 0) return errno;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return EISDIR;
    }
    // An input, or a table in use, reached under this name (a symbolic or a
    // hard link): emptying it would destroy what the run reads.
    if (is_guarded(st)) {
      ::close(fd);
      return EEXIST;
    }
    if (int err = take(fd, path, lock, static_cast<std::uint64_t>(st.st_dev),
                       static_cast<std::uint64_t>(st.st_ino), 0))
      return err;
    if (lock != Lock::None && race < kNameRaces && !still_named(fd_, path)) {
      close();
      continue;
    }
    // An empty file (one just made) needs no cut: nothing can fail there and
    // leave an empty file behind in place of a table.
    if (keep || st.st_size == 0) return 0;
    int err = 0;
    if (const auto* f = faults::hit(Op::Truncate, path))
      err = f->err;
    else
      while (ftruncate(fd_, 0) != 0 && (err = errno) == EINTR) err = 0;
    if (err == 0) return 0;
    close();  // the file stays as it was
    return err;
  }
}

long OsFile::read_at(void* buf, std::size_t n, std::uint64_t offset, int& err) {
  err = 0;
  if (fd_ < 0) {
    err = EBADF;
    return -1;
  }
  if (const auto* f = faults::hit(Op::Read, path_, offset, n)) {
    if (!f->short_count) {
      err = f->err;
      return -1;
    }
    n /= 2;
  }
  auto* p = static_cast<char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return done > 0 ? static_cast<long>(done) : -1;
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return static_cast<long>(done);
}

long OsFile::write_at(const void* buf, std::size_t n, std::uint64_t offset, int& err) {
  err = 0;
  if (fd_ < 0) {
    err = EBADF;
    return 0;
  }
  if (write_denied_ != 0) {
    err = write_denied_;
    return 0;
  }
  std::size_t limit = n;
  if (const auto* f = faults::hit(Op::Write, path_, offset, n)) {
    if (!f->short_count) {
      err = f->err;
      return 0;
    }
    limit = n / 2;
  }
  limit = faults::room(fd_, offset, limit);
  const auto* p = static_cast<const char*>(buf);
  std::size_t done = 0;
  while (done < limit) {
    ssize_t r = ::pwrite(fd_, p + done, limit - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return static_cast<long>(done);
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  if (done < n && err == 0) err = ENOSPC;
  return static_cast<long>(done);
}

long OsFile::read(void* buf, std::size_t n, int& err) {
  long r = read_at(buf, n, pos_, err);
  if (r > 0) pos_ += static_cast<std::uint64_t>(r);
  return r;
}

long OsFile::write(const void* buf, std::size_t n, int& err) {
  long r = write_at(buf, n, pos_, err);
  if (r > 0) pos_ += static_cast<std::uint64_t>(r);
  return r;
}

std::int64_t OsFile::size(int& err) {
  err = 0;
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) {
    err = fd_ < 0 ? EBADF : errno;
    return -1;
  }
  return static_cast<std::int64_t>(st.st_size);
}

namespace {
constexpr std::int64_t kCoarseTimesNs = 2'000'000'000;
constexpr std::int64_t kFineTimesNs = 100'000'000;
std::int64_t g_times_granularity_ns = 0;  // 0: by the times themselves
}  // namespace

void set_times_granularity_ns(std::int64_t ns) {
  g_times_granularity_ns = ns;
}

std::int64_t FileIdentity::granularity_ns() const {
  if (g_times_granularity_ns > 0) return g_times_granularity_ns;
  constexpr std::int64_t kSecond = 1'000'000'000;
  return mtime_ns % kSecond != 0 || ctime_ns % kSecond != 0 ? kFineTimesNs : kCoarseTimesNs;
}

bool FileIdentity::settled_before(std::int64_t seen_ns) const {
  const std::int64_t before = seen_ns - granularity_ns();
  return known() && ctime_ns < before && mtime_ns < before;
}

std::int64_t wall_clock_ns() {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileIdentity OsFile::identity() const {
  FileIdentity id;
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::int64_t>(st.st_size);
  id.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.ctime_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return id;
}

int OsFile::truncate(std::uint64_t length) {
  if (fd_ < 0) return EBADF;
  if (write_denied_ != 0) return write_denied_;
  if (const auto* f = faults::hit(Op::Truncate, path_, length)) return f->err;
  while (ftruncate(fd_, static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int OsFile::flush() {
  if (fd_ < 0) return EBADF;
  if (const auto* f = faults::hit(Op::Flush, path_)) return f->err;
  return 0;
}

int OsFile::close() {
  if (fd_ < 0) return EBADF;
  unguard();
  int fd = std::exchange(fd_, -1);
  const auto* f = faults::hit(Op::Close, path_);
  int rc = ::close(fd) == 0 ? 0 : errno;
  if (f != nullptr) return f->err;
  return rc == EINTR ? 0 : rc;
}

int OsFile::remove() {
  if (fd_ < 0) return EBADF;
  if (!still_named(fd_, path_)) return ENOENT;
  return ::unlink(path_.c_str()) == 0 ? 0 : errno;
}

int remove_file(const std::string& path) {
  if (const auto* f = faults::hit(Op::Remove, path)) return f->err;
  if (g_directory_refused) return EWOULDBLOCK;
  for (int race = 0;; ++race) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // A link is removed, not what it leads to: nobody's file is touched.
    if (!S_ISREG(st.st_mode)) return ::unlink(path.c_str()) == 0 ? 0 : errno;
    // A file another process holds (exclusive or shared) is in use there:
    // it is not removed. Its lock is taken to know, and kept while the name
    // goes, so that nobody opens it in between.
    const int fd = open_path(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
      if (errno == ENOENT || errno == ELOOP) continue;  // gone, or replaced by a link
      // Not readable: no lock can be asked for; the name goes as asked.
      return ::unlink(path.c_str()) == 0 ? 0 : errno;
    }
    int err = take_lock(fd, Lock::Exclusive);
    // A file this run reads or holds itself (another name of an input, a
    // hard link): the lock in the way may be our own, which guards the file
    // and not this name of it. The name goes, the file stays.
    if (err == EWOULDBLOCK && is_guarded(st)) {
      ::close(fd);
      return ::unlink(path.c_str()) == 0 ? 0 : errno;
    }
    if (err == 0) {
      struct stat by_fd, by_name;
      const bool same = fstat(fd, &by_fd) == 0 && lstat(path.c_str(), &by_name) == 0 &&
                        by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino;
      if (!same && race < kNameRaces) {
        ::close(fd);
        continue;
      }
      err = ::unlink(path.c_str()) == 0 ? 0 : errno;
    }
    ::close(fd);
    return err;
  }
}

bool is_ordinary_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> list_ordinary_files(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string full = (dir.empty() || dir == ".") ? name : dir + "/" + name;
    if (is_ordinary_file(full)) names.push_back(name);
  }
  closedir(d);
  return names;
}

bool file_holds(const std::string& path, std::uint64_t offset, const unsigned char* bytes,
                std::size_t n) {
  const int fd = open_path(path, O_RDONLY);
  if (fd < 0) return false;
  std::vector<unsigned char> got(n);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd, got.data() + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
  }
  ::close(fd);
  return done == n && std::memcmp(got.data(), bytes, n) == 0;
}

std::string with_default_extension(std::string_view name, std::string_view extension) {
  std::string s(name);
  const std::size_t slash = s.rfind('/');
  const std::size_t dot = s.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) s += extension;
  return s;
}

int os_code(int err) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return 2;
    case ENOTDIR:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
      return 5;
    case EBADF:
      return 6;
    case ENOMEM:
      return 8;
    case EROFS:
      return 19;
    case EIO:
      return 29;
    case EWOULDBLOCK:
      return 32;
    case EEXIST:
      return 80;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 112;
    case ENAMETOOLONG:
      return 206;
    default:
      return 31;  // general failure
  }
}

}  // namespace tavix
