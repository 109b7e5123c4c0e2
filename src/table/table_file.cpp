// The file of one open table: open, create, whole records by number, the
// header rewrite, pack, settle and close.
#include "table/table_file.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <ctime>

#include "core/endian.h"
#include "core/poll.h"
#include "core/symbol.h"
#include "table/dbferror.h"

namespace tavix {
namespace {

// Large reads are made in pieces, with a keyboard poll between two.
constexpr std::size_t kReadChunkBytes = std::size_t{4} << 20;
// A pack reads and writes this much at a time.
constexpr std::uint32_t kPackBlockBytes = 128 * 1024;

enum class Variant { Unknown, Plain, Memo, Alternate };

Variant classify(unsigned char v) {
  switch (v) {
    case 0x03:
    case 0x07:
    case 0x06:
      return Variant::Plain;  // 0x06: encrypted
    case 0x83:
    case 0x87:
    case 0xE5:
    case 0xF5:
    case 0x86:
    case 0xE6:
    case 0xF6:
      return Variant::Memo;  // 0x86, 0xE6, 0xF6: encrypted
    case 0x30:
    case 0x31:
    case 0x32:
      return Variant::Alternate;
    default:
      return Variant::Unknown;
  }
}

bool is_name_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A descriptor's name: bytes 0-9 up to the first 0x00, leading blanks, tabs,
// CR and LF skipped, trailing blanks trimmed, upper-cased.
std::string descriptor_name(const unsigned char* d) {
  size_t n = 0;
  while (n < 10 && d[n] != 0) ++n;
  size_t b = 0;
  while (b < n && is_name_space(d[b])) ++b;
  while (n > b && d[n - 1] == ' ') --n;
  return upper_name(std::string_view(reinterpret_cast<const char*>(d + b), n - b));
}

void put_today(unsigned char* h) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  h[1] = static_cast<unsigned char>(tm.tm_year % 256);
  h[2] = static_cast<unsigned char>(tm.tm_mon + 1);
  h[3] = static_cast<unsigned char>(tm.tm_mday);
}

}  // namespace

std::string table_file_name(std::string_view name) {
  return with_default_extension(name, ".dbf");
}

TableFile::Fault TableFile::open(const std::string& file, bool shared, bool read_only) {
  auto corrupt = [](bool retry) { return Fault{kCorruption, kSubCorrupt, 0, retry, {}}; };
  shared_ = shared;
  read_only_ = read_only;
  // A write-protected table opens all the same (read-only, with the same
  // lock): a run reads its inputs and writes none of them; a write to it
  // fails as any failed write does.
  if (int err = file_.open(file, read_only ? Access::ReadOnly : Access::WriteIfAllowed,
                           shared ? Lock::Shared : Lock::Exclusive))
    return Fault{kOpenError, kSubOpen, err, true, {}};
  file_.guard();

  int err = 0;
  long r = file_.read_at(header_, sizeof header_, 0, err);
  if (r != static_cast<long>(sizeof header_)) return Fault{kReadError, kSubRead, err, true, {}};
  Variant variant = classify(header_[0]);
  if (variant == Variant::Unknown) return corrupt(true);
  alternate_ = variant == Variant::Alternate;

  hl_ = get_le16(header_ + 8);
  std::int64_t size = file_.size(err);
  if (size < 0) return Fault{kReadError, kSubRead, err, true, {}};
  // At least one descriptor slot, and the records may not start past the end.
  if (hl_ < 64 || static_cast<std::uint64_t>(size) < hl_) return corrupt(true);

  size_t slots = (hl_ - 32) / 32;
  std::vector<unsigned char> desc(slots * 32);
  r = file_.read_at(desc.data(), desc.size(), 32, err);
  if (r < 0) return Fault{kReadError, kSubRead, err, true, {}};
  if (static_cast<size_t>(r) < desc.size()) return corrupt(true);

  all_.clear();
  for (size_t s = 0; s < slots; ++s) {
    const unsigned char* d = desc.data() + 32 * s;
    if (d[0] == 0x0D) break;
    Field f;
    f.name = descriptor_name(d);
    f.type = static_cast<char>(d[11]);
    if (f.type >= 'a' && f.type <= 'z') f.type = static_cast<char>(f.type - 'a' + 'A');
    f.length = d[16];
    f.decimals = d[17];
    if (f.type == 'C') {
      f.length += 256 * d[17];
      f.decimals = 0;
    }
    f.flags = alternate_ ? d[18] : 0;
    if (f.name.empty() || !normalise_open_field(f, alternate_)) return corrupt(false);
    all_.push_back(std::move(f));
  }
  std::uint64_t length = 1;
  for (Field& f : all_) {
    f.offset = static_cast<int>(length > 0xFFFFFF ? 0 : length);
    length += static_cast<std::uint64_t>(f.length);
    if (length > kMaxRecordLength) return corrupt(false);
  }
  rl_ = static_cast<std::uint32_t>(length);

  if (std::any_of(all_.begin(), all_.end(), [](const Field& f) { return is_memo_type(f); })) {
    MemoFile::Kind kind = (alternate_ || header_[0] == 0xF5 || header_[0] == 0xF6)
                              ? MemoFile::Kind::Fpt
                              : MemoFile::Kind::Dbt;
    std::string memo_name = MemoFile::name_for(file, kind);
    memo_ = std::make_unique<MemoFile>();
    if (int merr = memo_->open(memo_name, read_only ? Access::ReadOnly : Access::WriteIfAllowed,
                               shared ? Lock::Shared : Lock::Exclusive, kind)) {
      memo_.reset();
      return Fault{kOpenError, kSubOpen, merr, true, memo_name};
    }
  }

  auto count = static_cast<std::uint32_t>(
      std::min<std::uint64_t>((static_cast<std::uint64_t>(size) - hl_) / rl_, kMaxRecords));
  if (rl_ == 1 && count > 0) {
    // A table without fields has records as long as the end-of-file mark:
    // a last byte 0x1A is that mark (no deletion flag is 0x1A), or every
    // close after an append would leave one record more than it wrote.
    unsigned char last = 0;
    if (file_.read_at(&last, 1, static_cast<std::uint64_t>(size) - 1, err) != 1)
      return Fault{kReadError, kSubRead, err, true, {}};
    if (last == 0x1A) --count;
  }
  on_disk_ = settled_ = count;
  return Fault{};
}

int TableFile::create(const std::string& file, const std::vector<Field>& fields,
                      std::string& failed) {
  const bool memo =
      std::any_of(fields.begin(), fields.end(), [](const Field& f) { return is_memo_type(f); });
  std::uint32_t length = 1;
  for (const Field& f : fields) length += static_cast<std::uint32_t>(f.length);
  const auto hl = static_cast<std::uint32_t>(32 + 32 * fields.size() + 2);
  std::vector<unsigned char> bytes(hl + 1, 0);
  bytes[0] = memo ? 0x83 : 0x03;
  put_today(bytes.data());
  put_le32(bytes.data() + 4, 0);
  put_le16(bytes.data() + 8, static_cast<std::uint16_t>(hl));
  put_le16(bytes.data() + 10, static_cast<std::uint16_t>(length));
  for (size_t i = 0; i < fields.size(); ++i) {
    unsigned char* d = bytes.data() + 32 + 32 * i;
    const Field& f = fields[i];
    std::memcpy(d, f.name.data(), std::min<size_t>(f.name.size(), 10));
    d[11] = static_cast<unsigned char>(f.type);
    d[16] = static_cast<unsigned char>(f.length & 0xFF);
    d[17] = static_cast<unsigned char>(f.type == 'C' ? (f.length >> 8) : f.decimals);
  }
  bytes[hl - 2] = 0x0D;
  bytes[hl - 1] = 0x00;
  bytes[hl] = 0x1A;

  failed = file;
  if (int err = file_.create(file, Lock::Exclusive)) return err;
  file_.guard();
  int werr = 0;
  if (file_.write_at(bytes.data(), bytes.size(), 0, werr) != static_cast<long>(bytes.size())) {
    // The file holds no whole header: no reader would take it for a table.
    // It was made (or emptied) by this create, so it goes.
    file_.remove();
    file_.close();
    raise_fatal(dbfntx_error(kWriteError, kSubWrite, file, werr, false, false));
  }
  if (memo) {
    failed = MemoFile::name_for(file, MemoFile::Kind::Dbt);
    memo_ = std::make_unique<MemoFile>();
    if (int err = memo_->create(failed, MemoFile::Kind::Dbt)) {
      memo_.reset();
      file_.remove();  // no table without its memo file is left behind
      file_.close();
      return err;
    }
  }
  std::memcpy(header_, bytes.data(), sizeof header_);
  hl_ = hl;
  rl_ = length;
  all_ = fields;
  on_disk_ = settled_ = 0;
  assert(holds_settled());
  return 0;
}

void TableFile::read_records(unsigned char* to, std::uint32_t first, std::uint32_t n) {
  const std::size_t total = std::size_t{n} * rl_;
  for (std::size_t done = 0; done < total;) {
    std::size_t chunk = std::min<std::size_t>(kReadChunkBytes, total - done);
    int err = 0;
    long r = file_.read_at(to + done, chunk, offset_of(first) + done, err);
    if (r != static_cast<long>(chunk)) read_failed(err);
    done += chunk;
    poll_tick();
  }
}

std::uint32_t TableFile::read_window(unsigned char* to, std::uint32_t first, std::uint32_t n,
                                     std::uint32_t needed) {
  int err = 0;
  long r = file_.read_at(to, std::size_t{n} * rl_, offset_of(first), err);
  if (r < 0) read_failed(err);
  auto whole = static_cast<std::uint32_t>(static_cast<std::size_t>(r) / rl_);
  if (whole < needed) read_failed(err);  // the record asked for is not all there
  return whole;
}

void TableFile::read_failed(int err) {
  raise_fatal(dbfntx_error(kReadError, kSubRead, file_.path(), err, false, false));
}

void TableFile::write_records(const unsigned char* from, std::size_t bytes, std::uint32_t first) {
  write_fully(from, bytes, offset_of(first));
}

void TableFile::write_fully(const void* p, std::size_t n, std::uint64_t at) {
  int err = 0;
  if (file_.write_at(p, n, at, err) != static_cast<long>(n)) {
    // The file no longer holds what the table says it does: nothing more
    // is written to it, least of all a header that would claim records
    // which never reached it.
    failed_ = true;
    raise_fatal(dbfntx_error(kWriteError, kSubWrite, file_.path(), err, false, false));
  }
}

void TableFile::cut_fully(std::uint64_t length) {
  if (int err = file_.truncate(length)) {
    failed_ = true;
    raise_fatal(dbfntx_error(kWriteError, kSubWrite, file_.path(), err, false, false));
  }
}

unsigned char TableFile::version_to_write() const {
  if (alternate_) return header_[0];
  if (memo_ == nullptr) return 0x03;
  // A memo file of the typed-block layout stays announced as such.
  return memo_->kind() == MemoFile::Kind::Fpt ? header_[0] : 0x83;
}

void TableFile::rewrite_header(std::uint32_t count) {
  unsigned char h[32];
  std::memcpy(h, header_, sizeof h);
  h[0] = version_to_write();
  put_today(h);
  if (!alternate_) h[28] = (header_[28] & 1) != 0 ? 1 : 0;
  if (!shared_) {
    // The mark after the last record, the file cut right after it (a pack
    // left records behind it), then the count: whichever step fails, the
    // close puts the file back together (settle).
    const unsigned char eof = 0x1A;
    const std::uint64_t end = offset_of(count + 1);
    write_fully(&eof, 1, end);
    int err = 0;
    const std::int64_t size = file_.size(err);
    if (size < 0 || static_cast<std::uint64_t>(size) > end + 1) cut_fully(end + 1);
  } else {
    int err = 0;
    std::int64_t size = file_.size(err);
    if (size >= static_cast<std::int64_t>(hl_))
      count = static_cast<std::uint32_t>((static_cast<std::uint64_t>(size) - hl_) / rl_);
  }
  put_le32(h + 4, count);
  put_le16(h + 8, static_cast<std::uint16_t>(hl_));
  put_le16(h + 10, static_cast<std::uint16_t>(rl_));
  write_fully(h, sizeof h, 0);
  std::memcpy(header_, h, sizeof h);
  settled_ = count;
  assert(holds_settled());
}

std::uint32_t TableFile::pack(std::uint32_t count) {
  const std::uint32_t per = std::max<std::uint32_t>(1, kPackBlockBytes / rl_);
  std::vector<unsigned char> block;
  std::uint32_t kept = 0;
  // Counted by the records done, which cannot pass the count: first += per
  // could wrap past the last record number.
  for (std::uint32_t done = 0, n = 0; done < count; done += n) {
    const std::uint32_t first = done + 1;
    n = std::min(per, count - done);
    block.resize(std::size_t{n} * rl_);
    int err = 0;
    if (file_.read_at(block.data(), block.size(), offset_of(first), err) !=
        static_cast<long>(block.size()))
      read_failed(err);
    std::uint32_t out = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      poll_tick();
      const unsigned char* rec = block.data() + std::size_t{i} * rl_;
      if (rec[0] == '*') continue;
      if (out != i) std::memmove(block.data() + std::size_t{out} * rl_, rec, rl_);
      ++out;
    }
    // Records that have not moved need no writing.
    if (out > 0 && (kept + 1 != first || out != n))
      write_fully(block.data(), std::size_t{out} * rl_, offset_of(kept + 1));
    kept += out;
  }
  // The live records stand in front: the file holds the table in them, and
  // what lies behind them only until the cut of the header rewrite. A close
  // after a failure from here on keeps them alone.
  settled_ = std::min(settled_, kept);
  on_disk_ = kept;
  return kept;
}

void TableFile::flush() {
  if (int err = file_.flush())
    raise_fatal(dbfntx_error(kWriteError, kSubWrite, file_.path(), err, false, false));
  if (memo_ != nullptr) memo_->flush();
}

void TableFile::close() {
  if (failed_) settle();
  file_.close();
  if (memo_ != nullptr) memo_->close();
}

void TableFile::settle() {
  // A write, cut or sync that failed may have left records, or part of one,
  // after those the header counts, no end-of-file mark after them, or a
  // header half written: other readers take such bytes for records. The
  // file goes back to the records it last held whole (settled_), the mark
  // after them and a header that counts them. Each step stays within the
  // bytes the file has, so it works on a full disk too; each is tried once,
  // and nothing is allocated.
  int err = 0;
  const std::int64_t size = file_.size(err);
  if (size < static_cast<std::int64_t>(hl_)) return;
  const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      (static_cast<std::uint64_t>(size) - hl_) / rl_, std::uint64_t{settled_}));
  const std::uint64_t end = offset_of(n + 1);
  if (static_cast<std::uint64_t>(size) > end + 1 && file_.truncate(end + 1) != 0) return;
  const unsigned char eof = 0x1A;
  file_.write_at(&eof, 1, end, err);
  unsigned char h[32];
  std::memcpy(h, header_, sizeof h);
  put_le32(h + 4, n);
  file_.write_at(h, sizeof h, 0, err);
}

bool TableFile::holds_settled() const {
  // Others may write a shared file; read past the fault seam (a check must
  // not move the seam's counts).
  if (shared_) return true;
  const std::uint64_t end = offset_of(settled_ + 1);
  const unsigned char eof = 0x1A;
  unsigned char count[4];
  put_le32(count, settled_);
  return identity().size == static_cast<std::int64_t>(end + 1) &&
         file_holds(file_.path(), end, &eof, 1) && file_holds(file_.path(), 4, count, 4);
}

}  // namespace tavix
