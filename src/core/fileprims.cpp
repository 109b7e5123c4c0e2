// The raw file primitives over the file layer: a table of handles.
#include "core/fileprims.h"

#include <memory>
#include <string>
#include <vector>

#include "core/callstack.h"
#include "core/error.h"
#include "core/fileio.h"
#include "core/tracking.h"

namespace tavix {
namespace {

// Handle numbers start above the standard streams, as users of such handles
// have always seen them.
constexpr int kFirstHandle = 5;

std::vector<std::unique_ptr<OsFile>>& handles() {
  static std::vector<std::unique_ptr<OsFile>> h;
  return h;
}

OsFile* lookup(int handle) {
  auto& h = handles();
  int i = handle - kFirstHandle;
  if (i < 0 || i >= static_cast<int>(h.size()) || !h[static_cast<size_t>(i)]) return nullptr;
  return h[static_cast<size_t>(i)].get();
}

int keep(std::unique_ptr<OsFile> f) {
  auto& h = handles();
  for (size_t i = 0; i < h.size(); ++i) {
    if (!h[i]) {
      h[i] = std::move(f);
      return static_cast<int>(i) + kFirstHandle;
    }
  }
  h.push_back(std::move(f));
  return static_cast<int>(h.size()) - 1 + kFirstHandle;
}

// Does `name` match `pattern` with * (any run) and ? (any one byte)?
bool wildcard_match(const std::string& pattern, const std::string& name) {
  size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

int fopen(const Value& name, int mode) {
  note_foreign();
  if (!name.is_chr()) {
    Builtin frame("FOPEN");
    Error e;
    e.subsystem = "BASE";
    e.gencode = kArgumentError;
    e.subcode = 2021;
    e.operation = "FOPEN";
    e.can_default = true;  // Default: the open fails with -1
    raise(e);
    return -1;
  }
  Access access = (mode & 3) == 0 ? Access::ReadOnly : Access::ReadWrite;
  int share = mode & 0x70;
  Lock lock = share == 16                    ? Lock::Exclusive
              : (share == 32 || share == 48) ? Lock::Shared
                                             : Lock::None;
  auto f = std::make_unique<OsFile>();
  if (f->open(name.text(), access, lock) != 0) return -1;
  return keep(std::move(f));
}

int fcreate(const Value& name, int /*attribute*/) {
  note_foreign();
  if (!name.is_chr()) return -1;
  auto f = std::make_unique<OsFile>();
  if (f->create(name.text(), Lock::Exclusive) != 0) return -1;
  return keep(std::move(f));
}

long fread(int handle, Value& buffer, long count) {
  note_foreign();
  if (!buffer.is_chr() || count <= 0) return 0;
  std::string& bytes = buffer.text();
  long room = static_cast<long>(bytes.size());
  if (count > room + 1) return 0;
  if (count > room) count = room;  // a count of one past the end reads to the end
  OsFile* f = lookup(handle);
  if (f == nullptr || count == 0) return 0;
  int err;
  long r = f->read(bytes.data(), static_cast<size_t>(count), err);
  return r < 0 ? 0 : r;
}

long fwrite(int handle, const Value& s) {
  if (!s.is_chr()) return 0;
  return fwrite(handle, s, static_cast<long>(s.text().size()));
}

long fwrite(int handle, const Value& s, long count) {
  note_foreign();
  OsFile* f = lookup(handle);
  if (f == nullptr || !s.is_chr()) return 0;
  long n = count < 0 ? 0 : count;
  if (n > static_cast<long>(s.text().size())) n = static_cast<long>(s.text().size());
  if (n == 0) {
    f->truncate(f->position());
    return 0;
  }
  int err;
  return f->write(s.text().data(), static_cast<size_t>(n), err);
}

bool fclose(int handle) {
  note_foreign();
  OsFile* f = lookup(handle);
  if (f == nullptr) return false;
  int rc = f->close();
  handles()[static_cast<size_t>(handle - kFirstHandle)].reset();
  return rc == 0;
}

int ferase(const Value& name) {
  note_foreign();
  if (!name.is_chr()) return -1;
  return remove_file(name.text()) == 0 ? 0 : -1;
}

bool file(const Value& name) {
  note_foreign();
  if (!name.is_chr()) return false;
  const std::string& n = name.text();
  if (n.empty()) return false;
  if (n.find_first_of("*?") == std::string::npos) return is_ordinary_file(n);
  size_t slash = n.rfind('/');
  std::string dir = slash == std::string::npos ? "." : n.substr(0, slash == 0 ? 1 : slash);
  std::string pattern = slash == std::string::npos ? n : n.substr(slash + 1);
  if (dir.find_first_of("*?") != std::string::npos) return false;
  for (const std::string& entry : list_ordinary_files(dir))
    if (wildcard_match(pattern, entry)) return true;
  return false;
}

namespace {

// A handle or count held as a value; false when it is not a whole number.
bool whole(const Value& v, long& out) {
  if (!v.is_num()) return false;
  out = static_cast<long>(v.number());
  return true;
}

}  // namespace

long fread(const Value& handle, Value& buffer, const Value& count) {
  long h, n;
  return whole(handle, h) && whole(count, n) ? fread(static_cast<int>(h), buffer, n) : 0;
}

long fwrite(const Value& handle, const Value& s) {
  long h;
  return whole(handle, h) ? fwrite(static_cast<int>(h), s) : 0;
}

long fwrite(const Value& handle, const Value& s, const Value& count) {
  long h, n;
  return whole(handle, h) && whole(count, n) ? fwrite(static_cast<int>(h), s, n) : 0;
}

bool fclose(const Value& handle) {
  long h;
  return whole(handle, h) && fclose(static_cast<int>(h));
}

void fclose_all() {
  note_foreign();
  for (auto& f : handles())
    if (f) f->close();
  handles().clear();
}

}  // namespace tavix
