// Whole-file reading and writing for the picture program, on the file layer.
#include "view/files.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/fileio.h"
#include "view/viewerror.h"

namespace tavix::view {

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  // A slash already at the end is not doubled: "out/" and "a.svg" give "out/a.svg", and the root
  // "/" gives "/a.svg".
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string reason(int err) {
  // The system's own text for this value speaks of a resource temporarily unavailable, which would
  // not tell the user that a lock is held.
  if (err == EWOULDBLOCK) return "in use by another program";
  return std::strerror(err);
}

std::string read_whole_file(const std::string& path, const std::string& shown) {
  OsFile f;
  if (int err = f.open(path, Access::ReadOnly, Lock::None))
    throw ViewError("cannot read " + shown + ": " + reason(err));
  int err = 0;
  std::int64_t size = f.size(err);
  if (size < 0) throw ViewError("cannot read " + shown + ": " + reason(err));
  std::string bytes(static_cast<size_t>(size), '\0');
  // An empty file skips the read: there is no buffer to fill, and 0 bytes is the whole answer.
  long got = bytes.empty() ? 0 : f.read_at(bytes.data(), bytes.size(), 0, err);
  if (got < 0) throw ViewError("cannot read " + shown + ": " + reason(err));
  // A file that shrank while we read it is taken as far as it goes.
  bytes.resize(static_cast<size_t>(got));
  f.close();
  return bytes;
}

void write_whole_file(const std::string& path, std::string_view bytes) {
  OsFile f;
  if (int err = f.create(path, Lock::None))
    throw ViewError("cannot write " + path + ": " + reason(err));
  int err = 0;
  long put = bytes.empty() ? 0 : f.write_at(bytes.data(), bytes.size(), 0, err);
  // The close comes before the test, so the file is closed on both paths and an error that shows
  // up only at closing still counts.
  int close_err = f.close();
  if (put != static_cast<long>(bytes.size()) || close_err != 0) {
    remove_file(path);
    throw ViewError("cannot write " + path + ": " + reason(err != 0 ? err : close_err));
  }
}

bool remove_whole_file(const std::string& path) {
  // lstat looks at the name itself, so a symbolic link shows as a link, fails the S_ISREG test and
  // stays.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  int err = remove_file(path);
  if (err == ENOENT) return false;  // removed meanwhile
  if (err != 0) throw ViewError("cannot remove " + path + ": " + reason(err));
  return true;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  // Device and inode number together identify a file; stat follows links, so a link and its target
  // compare equal. If either path cannot be looked up the answer is false.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void ensure_directory(const std::string& path) {
  if (is_directory(path)) return;
  if (::mkdir(path.c_str(), 0777) == 0) return;
  // Saved at once, because is_directory calls stat, which may overwrite errno.
  int err = errno;
  if (err == EEXIST && is_directory(path)) return;  // made meanwhile by another run
  throw ViewError("cannot create the directory " + path + ": " + reason(err));
}

std::string absolute_path(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, hence the free as deleter. It
  // fails for a path that does not exist; then a relative path is joined to the current directory,
  // "out" in "/data" giving "/data/out", with links left unresolved.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (real) return real.get();
  if (!path.empty() && path[0] == '/') return path;
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  return cwd ? join_path(cwd.get(), path) : path;
}

std::string file_url(const std::string& path) {
  std::string url = "file://";
  // The bytes are taken unsigned: 0xC3 as a negative char would be widened to an int and print as
  // FFFFFFC3. So "é" in UTF-8 becomes "%C3%A9".
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      url += static_cast<char>(c);
      continue;
    }
    // Room for "%", two hex digits and the closing NUL.
    char buf[4];
    std::snprintf(buf, sizeof buf, "%%%02X", c);
    url += buf;
  }
  return url;
}

}  // namespace tavix::view
