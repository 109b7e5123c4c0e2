// Test support: what the files a run leaves say about themselves.
//
// A table file either claims to be complete (its header's record count, the
// file size and the end-of-file mark agree: header length + count x record
// length + 1 bytes, the last one 0x1A) or it does not (a run that ended
// before the header was written). A table that claims to be complete must
// hold whole records: a live or deleted mark in every record, and it must
// open and read back through the table store. A table file without a whole
// header and field list is a stub no reader takes for a table: always a
// fault. An index file whose header decodes as valid must hold entries that
// pass the checks of a reopening.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/endian.h"
#include "core/error.h"
#include "support/scratch_dir.h"
#include "table/dbf.h"
#include "table/order_file.h"

namespace tavix::testing {

enum class FileState {
  Whole,       // claims to be complete, and is
  NotClaimed,  // does not claim to be complete
  Broken,      // claims to be complete, and is not: the fault the checks look for
  Stub,        // not even the header and the field list are there
};

struct FileCheck {
  FileState state = FileState::NotClaimed;
  std::string why;
};

inline FileCheck check_table_file(const std::string& path) {
  const std::string b = read_file(path);
  const auto* p = reinterpret_cast<const unsigned char*>(b.data());
  if (b.size() < 34) return {FileState::Stub, "shorter than a header"};
  const std::uint32_t count = get_le32(p + 4);
  const std::uint32_t hl = get_le16(p + 8);
  const std::uint32_t rl_header = get_le16(p + 10);
  if (hl < 34 || hl > b.size()) return {FileState::Stub, "header length past the end"};
  std::uint64_t rl = 1;
  bool terminated = false;
  for (std::uint32_t at = 32; at + 32 <= hl; at += 32) {
    if (p[at] == 0x0D) {
      terminated = true;
      break;
    }
    rl += p[at + 16] + (p[at + 11] == 'C' ? 256u * p[at + 17] : 0u);
  }
  if (!terminated && p[hl - 2] != 0x0D) return {FileState::Stub, "descriptors unfinished"};
  const std::uint64_t claimed = hl + std::uint64_t{count} * rl + 1;
  if (rl != rl_header || b.size() != claimed || p[b.size() - 1] != 0x1A)
    return {FileState::NotClaimed, "count, size and end mark disagree"};

  for (std::uint32_t k = 0; k < count; ++k) {
    unsigned char flag = p[hl + k * rl];
    if (flag != ' ' && flag != '*')
      return {FileState::Broken,
              "record " + std::to_string(k + 1) + " has deletion byte " + std::to_string(flag)};
  }
  // It opens and reads back whole through the table store.
  ErrorHandler before = error_handler();
  set_error_handler([](Error&) -> Value { throw RunEnd{1}; });
  FileCheck out{FileState::Whole, ""};
  try {
    std::unique_ptr<Table> t = Table::open(path, true, true);
    if (t == nullptr || t->count() != count) {
      out = {FileState::Broken, "does not open with its records"};
    } else {
      for (std::uint32_t k = 1; k <= count; ++k) {
        t->go(k);
        for (int i = 0; i < t->field_count(); ++i) t->get(i);
      }
      t->close();
    }
  } catch (const RunEnd&) {
    out = {FileState::Broken, "an error while reading it back"};
  }
  set_error_handler(before);
  return out;
}

inline FileCheck check_index_file(const std::string& path) {
  const std::string b = read_file(path);
  const auto* p = reinterpret_cast<const unsigned char*>(b.data());
  OrderHeader h;
  if (decode_order_header(p, b.size(), b.size(), h) != nullptr)
    return {FileState::NotClaimed, "header not valid"};
  // Every index of the run holds every record of its table, so its record
  // numbers are those from 1 to its count.
  if (const char* fault = check_order_entries(h, p + kOrderHeaderSize, h.count))
    return {FileState::Broken, fault};
  return {FileState::Whole, ""};
}

// Every table and index file in the current directory but `inputs`, that
// claims to be complete and is not, and every table stub: "name: why" per
// file.
inline std::vector<std::string> broken_files(const std::vector<std::string>& inputs) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    if (std::find(inputs.begin(), inputs.end(), name) != inputs.end()) continue;
    const std::string ext = e.path().extension().string();
    FileCheck c;
    if (ext == ".dbf")
      c = check_table_file(name);
    else if (ext == ".ntx")
      c = check_index_file(name);
    else
      continue;
    if (c.state == FileState::Broken || c.state == FileState::Stub)
      out.push_back(name + ": " + c.why);
  }
  return out;
}

}  // namespace tavix::testing
