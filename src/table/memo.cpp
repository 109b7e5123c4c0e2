// The memo file: reading and appending texts in either block layout.
#include "table/memo.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/endian.h"

namespace tavix {
namespace {

// Memo texts beyond this size are taken as a broken file rather than read.
constexpr std::uint32_t kMaxMemo = 64u << 20;

std::uint32_t get_be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}
void put_be32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

}  // namespace

std::string MemoFile::name_for(const std::string& table_file, Kind kind) {
  std::string base = table_file;
  size_t slash = base.rfind('/');
  size_t dot = base.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
  return base + (kind == Kind::Dbt ? ".dbt" : ".fpt");
}

int MemoFile::read_header() {
  unsigned char h[8];
  int err = 0;
  long r = file_.read_at(h, sizeof h, 0, err);
  if (r < 0) return err;
  if (r < static_cast<long>(sizeof h)) {
    next_free_ = kind_ == Kind::Dbt ? 1 : 8;
    block_size_ = kind_ == Kind::Dbt ? 512 : 64;
    return 0;
  }
  if (kind_ == Kind::Dbt) {
    block_size_ = 512;
    next_free_ = get_le32(h);
  } else {
    next_free_ = get_be32(h);
    block_size_ = static_cast<std::uint32_t>((h[6] << 8) | h[7]);
    if (block_size_ == 0) block_size_ = 64;
  }
  return 0;
}

int MemoFile::open(const std::string& path, Access access, Lock lock, Kind kind) {
  kind_ = kind;
  if (int err = file_.open(path, access, lock)) return err;
  return read_header();
}

int MemoFile::create(const std::string& path, Kind kind) {
  kind_ = kind;
  if (int err = file_.create(path, Lock::Exclusive)) return err;
  std::vector<unsigned char> h(512, 0);
  if (kind == Kind::Dbt) {
    block_size_ = 512;
    next_free_ = 1;
    put_le32(h.data(), next_free_);
  } else {
    block_size_ = 64;
    next_free_ = 512 / 64;
    put_be32(h.data(), next_free_);
    h[6] = 0;
    h[7] = 64;
  }
  int err = 0;
  if (file_.write_at(h.data(), h.size(), 0, err) != static_cast<long>(h.size())) return err;
  return 0;
}

bool MemoFile::read(std::uint32_t block, std::string& out, int& err) {
  assert(is_open());
  out.clear();
  err = 0;
  if (block == 0) return true;
  std::uint64_t pos = std::uint64_t{block} * block_size_;
  unsigned char head[8];
  long r = file_.read_at(head, sizeof head, pos, err);
  if (r < 0) return false;
  if (r < 8) return true;
  std::uint32_t len = 0;
  std::uint64_t data = pos;
  bool counted = false;
  if (kind_ == Kind::Fpt) {
    len = get_be32(head + 4);
    data = pos + 8;
    counted = true;
  } else if (head[0] == 0xFF && head[1] == 0xFF && head[2] == 0x08 && head[3] == 0x00) {
    std::uint32_t total = get_le32(head + 4);
    len = total >= 8 ? total - 8 : 0;
    data = pos + 8;
    counted = true;
  }
  if (counted) {
    // A damaged length must not make every read ask for the largest memo:
    // no more is read than the file holds after the text's start.
    std::int64_t size = file_.size(err);
    if (size < 0) return false;
    const auto total = static_cast<std::uint64_t>(size);
    const std::uint64_t held = total > data ? total - data : 0;
    if (len > held) len = static_cast<std::uint32_t>(held);
    if (len > kMaxMemo) len = kMaxMemo;
    out.resize(len);
    r = file_.read_at(out.data(), len, data, err);
    if (r < 0) return false;
    out.resize(static_cast<size_t>(r));
    return true;
  }
  // Text up to its 0x1A mark, read a block at a time.
  char chunk[512];
  while (out.size() < kMaxMemo) {
    r = file_.read_at(chunk, sizeof chunk, data, err);
    if (r < 0) return false;
    if (r == 0) break;
    const void* end = std::memchr(chunk, 0x1A, static_cast<size_t>(r));
    if (end != nullptr) {
      out.append(chunk, static_cast<size_t>(static_cast<const char*>(end) - chunk));
      break;
    }
    out.append(chunk, static_cast<size_t>(r));
    data += static_cast<std::uint64_t>(r);
  }
  return true;
}

bool MemoFile::write(std::string_view text, std::uint32_t& block, int& err) {
  assert(is_open());
  err = 0;
  block = 0;
  if (text.empty()) return true;
  std::vector<unsigned char> data;
  if (kind_ == Kind::Fpt) {
    data.resize(8);
    put_be32(data.data(), 1);  // a text
    put_be32(data.data() + 4, static_cast<std::uint32_t>(text.size()));
    data.insert(data.end(), text.begin(), text.end());
  } else {
    data.assign(text.begin(), text.end());
    data.push_back(0x1A);
    data.push_back(0x1A);
  }
  size_t blocks = (data.size() + block_size_ - 1) / block_size_;
  data.resize(blocks * block_size_, 0);
  // New blocks go at the end of the file, after everything it holds, and
  // never into the header. The next free block of the header is not trusted
  // for this: stale or damaged, it may lie inside the file (the text would
  // overwrite the texts of other records) or far past its end (a file of
  // gigabytes, mostly a hole).
  std::int64_t size = file_.size(err);
  if (size < 0) return false;
  std::uint64_t first =
      std::max<std::uint64_t>((static_cast<std::uint64_t>(size) + block_size_ - 1) / block_size_,
                              kind_ == Kind::Dbt ? 1 : (512 + block_size_ - 1) / block_size_);
  if (first + blocks > 0xFFFFFFFFu) {  // no block number is left for it
    err = EFBIG;
    return false;
  }
  std::uint64_t pos = first * block_size_;
  if (file_.write_at(data.data(), data.size(), pos, err) != static_cast<long>(data.size()))
    return false;
  block = static_cast<std::uint32_t>(first);
  next_free_ = static_cast<std::uint32_t>(first + blocks);
  unsigned char h[4];
  if (kind_ == Kind::Dbt)
    put_le32(h, next_free_);
  else
    put_be32(h, next_free_);
  if (file_.write_at(h, 4, 0, err) != 4) return false;
  return true;
}

}  // namespace tavix
