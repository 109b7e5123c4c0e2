// Fuzz targets' support: a scratch directory of the process's own for the
// files a target writes from its input, and whole-file helpers.
//
// The directory lies under $TMPDIR (scripts/fuzz points it at a directory it
// removes afterwards), else in /dev/shm, else in /tmp, and is removed when
// the process exits normally. Not part of the product.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tavix::fuzzing {

[[noreturn]] inline void fail(const char* target, const char* what) {
  std::fprintf(stderr, "%s: %s\n", target, what);
  std::abort();
}

inline void remove_scratch();

// The directory's name is never freed, so that the exit handler may use it.
inline const std::string& scratch_dir() {
  static const std::string* dir = [] {
    std::string tmpl;
    const char* env = std::getenv("TMPDIR");
    for (const char* base : {env, "/dev/shm", "/tmp"}) {
      if (base == nullptr) continue;
      tmpl = std::string(base) + "/tavix-fuzz-XXXXXX";
      if (mkdtemp(tmpl.data()) != nullptr) break;
      tmpl.clear();
    }
    if (tmpl.empty()) fail("fuzz", "no scratch directory");
    auto* d = new std::string(tmpl);
    std::atexit(remove_scratch);
    return d;
  }();
  return *dir;
}

inline void remove_scratch() {
  std::error_code ec;
  std::filesystem::remove_all(scratch_dir(), ec);
}

inline void put_file(const std::string& path, const unsigned char* p, std::size_t n) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) fail("fuzz", "cannot write a scratch file");
  if (n > 0 && std::fwrite(p, 1, n, f) != n) fail("fuzz", "cannot write a scratch file");
  std::fclose(f);
}

inline std::vector<unsigned char> get_file(const std::string& path) {
  std::vector<unsigned char> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) fail("fuzz", "cannot read a scratch file");
  unsigned char buf[4096];
  std::size_t r;
  while ((r = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + r);
  std::fclose(f);
  return out;
}

}  // namespace tavix::fuzzing
