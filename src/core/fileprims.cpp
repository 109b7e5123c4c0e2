// The raw file primitives over the file layer: a table of handles.
#include "core/fileprims.h"

#include <memory>
#include <string>
#include <vector>

#include "core/callstack.h"
#include "core/error.h"
#include "core/failedwrites.h"
#include "core/fileio.h"

namespace tavix {
namespace {

// Handle numbers start above the standard streams, as users of such handles
// have always seen them.
constexpr int kFirstHandle = 5;

struct Handle {
  OsFile file;
  bool writes = false;  // opened for writing: its failures lose output
};

std::vector<std::unique_ptr<Handle>>& handles() {
  static std::vector<std::unique_ptr<Handle>> h;
  return h;
}

Handle* lookup(int handle) {
  auto& h = handles();
  int i = handle - kFirstHandle;
  if (i < 0 || i >= static_cast<int>(h.size()) || !h[static_cast<size_t>(i)]) return nullptr;
  return h[static_cast<size_t>(i)].get();
}

int keep(std::unique_ptr<Handle> f) {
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

// Closes a handle's file. What a file opened for writing could not hand
// over at its close is output lost: it is noted for the end of the run.
bool close_handle(Handle& h) {
  int err = h.writes ? h.file.flush() : 0;
  int cerr = h.file.close();
  if (err == 0) err = cerr;
  if (err != 0 && h.writes) note_failed_write(h.file.path(), err);
  return err == 0;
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
  if (!name.is_chr()) {
    Builtin frame("FOPEN");
    // Default: the open fails with -1.
    Error e{.subsystem = "BASE",
            .gencode = kArgumentError,
            .subcode = 2021,
            .operation = "FOPEN",
            .can_default = true};
    raise(e);
    return -1;
  }
  Access access = (mode & 3) == 0 ? Access::ReadOnly : Access::ReadWrite;
  int share = mode & 0x70;
  Lock lock = share == 16                    ? Lock::Exclusive
              : (share == 32 || share == 48) ? Lock::Shared
                                             : Lock::None;
  auto h = std::make_unique<Handle>();
  if (h->file.open(name.text(), access, lock) != 0) return -1;
  h->writes = access != Access::ReadOnly;
  return keep(std::move(h));
}

int fcreate(const Value& name, int /*attribute*/) {
  if (!name.is_chr()) return -1;
  auto h = std::make_unique<Handle>();
  if (int err = h->file.create(name.text(), Lock::Exclusive)) {
    // The procedure goes on and writes nothing to -1: the file is missing.
    note_failed_create(name.text(), err);
    return -1;
  }
  h->writes = true;
  return keep(std::move(h));
}

long fread(int handle, Value& buffer, long count) {
  if (!buffer.is_chr() || count <= 0) return 0;
  std::string& bytes = buffer.text();
  long room = static_cast<long>(bytes.size());
  if (count > room + 1) return 0;
  if (count > room) count = room;  // a count of one past the end reads to the end
  Handle* h = lookup(handle);
  if (h == nullptr || count == 0) return 0;
  int err;
  long r = h->file.read(bytes.data(), static_cast<size_t>(count), err);
  return r < 0 ? 0 : r;
}

long fwrite(int handle, const Value& s) {
  if (!s.is_chr()) return 0;
  return fwrite(handle, s, static_cast<long>(s.text().size()));
}

long fwrite(int handle, const Value& s, long count) {
  Handle* h = lookup(handle);
  if (h == nullptr || !s.is_chr()) return 0;
  OsFile& f = h->file;
  long n = count < 0 ? 0 : count;
  if (n > static_cast<long>(s.text().size())) n = static_cast<long>(s.text().size());
  if (n == 0) {
    if (int err = f.truncate(f.position())) note_failed_write(f.path(), err);
    return 0;
  }
  // A short count is the result; the file is noted as cut short.
  int err;
  long w = f.write(s.text().data(), static_cast<size_t>(n), err);
  if (w < n) note_failed_write(f.path(), err);
  return w;
}

bool fclose(int handle) {
  Handle* h = lookup(handle);
  if (h == nullptr) return false;
  bool ok = close_handle(*h);
  handles()[static_cast<size_t>(handle - kFirstHandle)].reset();
  return ok;
}

int ferase(const Value& name) {
  if (!name.is_chr()) return -1;
  return remove_file(name.text()) == 0 ? 0 : -1;
}

bool file(const Value& name) {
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
  for (auto& h : handles())
    if (h) close_handle(*h);
  handles().clear();
}

}  // namespace tavix
