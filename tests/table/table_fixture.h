// Test support for the table store: a scratch directory per test, an error
// handler that records what was raised, and byte helpers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/callstack.h"
#include "core/error.h"
#include "core/fileio.h"
#include "core/memvar.h"
#include "support/error_recorder.h"
#include "table/tablestore.h"

namespace tavix::testing {

using Bytes = std::vector<unsigned char>;

// The recorder of the test running (TableTest makes one for each test).
inline ErrorRecorder*& current_recorder() {
  // A static local in an inline function is one object for the whole program, so all test sources
  // share this pointer. It is null outside a running TableTest, and recorder() dereferences it
  // unchecked, so call that only between SetUp and TearDown.
  static ErrorRecorder* r = nullptr;
  return r;
}
inline ErrorRecorder& recorder() {
  return *current_recorder();
}

class TableTest : public ::testing::Test {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/tavix_table_XXXXXX";
    // mkdtemp overwrites the X's in place, which is why the template is a writable array and not a
    // pointer to a literal.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    recorder_.emplace();
    current_recorder() = &*recorder_;
    faults::reset();
    callstack().reset();
  }
  void TearDown() override {
    // Closing may throw; swallowing it here lets the restoring and deleting below still run.
    try {
      dbcloseall();
    } catch (...) {
    }
    faults::reset();
    memvars().clear();
    // Step out of the scratch directory before deleting it; later tests must not start in a
    // directory that is gone.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    current_recorder() = nullptr;
    recorder_.reset();
  }

  static const std::vector<Error>& errors() { return recorder().errors(); }

  // A file that cannot be opened gives empty Bytes, not a failure.
  static Bytes read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  static void write_file(const std::string& name, const Bytes& b) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }

  // Creates a table in the current area and leaves it open there.
  static void make_table(const std::string& name, const FieldDefs& defs) {
    ASSERT_TRUE(dbcreate(name, defs, true));
  }
  static std::vector<Value> def(const char* n, const char* t, int len, int dec = 0) {
    return {Value::chr(n), Value::chr(t), Value::integer(len), Value::integer(dec)};
  }

  // A hand-made table file: header, descriptors, terminator, records, mark.
  struct RawField {
    std::string name;
    char type;
    int len;
    int dec = 0;
  };
  // The default header_count means "as many as recs"; another value makes a header that disagrees
  // with the records present.
  static Bytes raw_table(const std::vector<RawField>& fs, const std::vector<std::string>& recs,
                         unsigned char version = 0x03, std::uint32_t header_count = 0xFFFFFFFF) {
    std::size_t hl = 32 + 32 * fs.size() + 2;
    // Starts at 1 for the deletion flag ahead of the fields: lengths 10 and 8 give 19.
    int rl = 1;
    for (const auto& f : fs) rl += f.len;
    Bytes b(hl, 0);
    b[0] = version;
    b[1] = 100;
    b[2] = 1;
    b[3] = 2;
    std::uint32_t count =
        header_count == 0xFFFFFFFF ? static_cast<std::uint32_t>(recs.size()) : header_count;
    // Low byte first: 300 records are stored as 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<unsigned char>(count >> (8 * i));
    b[8] = static_cast<unsigned char>(hl & 0xFF);
    b[9] = static_cast<unsigned char>(hl >> 8);
    b[10] = static_cast<unsigned char>(rl & 0xFF);
    b[11] = static_cast<unsigned char>(rl >> 8);
    for (std::size_t i = 0; i < fs.size(); ++i) {
      unsigned char* d = b.data() + 32 + 32 * i;
      for (std::size_t k = 0; k < fs[i].name.size() && k < 11; ++k)
        d[k] = static_cast<unsigned char>(fs[i].name[k]);
      d[11] = static_cast<unsigned char>(fs[i].type);
      d[16] = static_cast<unsigned char>(fs[i].len & 0xFF);
      // Character fields have no decimals, so this byte holds the high part of their length: 300
      // is 44 here above and 1 here.
      d[17] = static_cast<unsigned char>(fs[i].type == 'C' ? fs[i].len >> 8 : fs[i].dec);
    }
    // The terminator takes the first of the two extra header bytes; the second stays zero.
    b[hl - 2] = 0x0D;
    for (const std::string& r : recs) {
      // Each string must include its flag byte. EXPECT only reports a wrong length; the record is
      // still added.
      EXPECT_EQ(static_cast<int>(r.size()), rl);
      b.insert(b.end(), r.begin(), r.end());
    }
    b.push_back(0x1A);
    return b;
  }

  std::string dir_;
  std::filesystem::path old_;
  std::optional<ErrorRecorder> recorder_;
};

inline Symbol sym(const char* name) {
  return intern(name);
}

// prefix + n (built with snprintf: GCC 12 at -O3 warns falsely on
// operator+ with std::to_string).
inline std::string numbered(const char* prefix, long n) {
  // snprintf cuts the result to 63 characters.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%ld", prefix, n);
  return buf;
}

}  // namespace tavix::testing
