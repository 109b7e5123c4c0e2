// One open table file: open, create, the record cache, write-back, header
// rewrite, pack and close.
#include "table/dbf.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/endian.h"
#include "core/numtext.h"
#include "core/poll.h"
#include "table/dbferror.h"
#include "table/kept.h"
#include "table/order_file.h"

namespace tavix {
namespace {

// A sequential walk reads this much at a time; a jump elsewhere reads a small
// window, so seeks do not drag whole blocks in.
constexpr std::uint32_t kWindowBytes = 128 * 1024;
constexpr std::uint32_t kSmallWindowBytes = 4 * 1024;
// After this many jumps a table small enough is taken into memory whole.
constexpr std::uint32_t kJumpsBeforeWhole = 32;
// Large reads are made in pieces, with a keyboard poll between two.
constexpr std::size_t kReadChunkBytes = std::size_t{4} << 20;
// Changed records of the window that lie this close together are written in
// one piece, with the unchanged ones between (which hold the file's bytes).
constexpr std::size_t kDirtyGapBytes = 64 * 1024;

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

// The tables whose write-behind holds records not yet in their file.
std::vector<Table*>& tables_behind() {
  static std::vector<Table*> t;
  return t;
}

void write_all_through() {
  // A write that fails ends the run, and the end of the run closes tables:
  // the list is taken first so that nothing is tried twice from here.
  if (tables_behind().empty()) return;
  std::vector<Table*> tables;
  tables.swap(tables_behind());
  for (Table* t : tables) t->write_through();
}

void forget_behind(Table* t) {
  auto& v = tables_behind();
  v.erase(std::remove(v.begin(), v.end(), t), v.end());
}

}  // namespace

std::string table_file_name(std::string_view name) {
  return with_default_extension(name, ".dbf");
}

// Why an open attempt failed; gencode 0 means it did not.
struct Table::Fault {
  int gencode = 0;
  int subcode = 0;
  int err = 0;
  bool can_retry = true;
  std::string file;
};

Table::Table() {
  static std::uint64_t tables = 0;
  id_ = ++tables;
  stamp_ = next_stamp();
}

Table::~Table() {
  if (!closed_) {
    try {
      close();
    } catch (...) {
      // The run is ending already; what could be written has been.
    }
  }
  forget_behind(this);
}

std::unique_ptr<Table> Table::open(const std::string& file, bool shared, bool read_only) {
  set_before_open_hook(&write_all_through);
  for (;;) {
    std::unique_ptr<Table> t(new Table);
    Fault f = t->try_open(file, shared, read_only);
    if (f.gencode == 0) return t;
    t->closed_ = true;  // nothing of it may be written
    Error e = dbfntx_error(f.gencode, f.subcode, f.file.empty() ? file : f.file, f.err, f.can_retry,
                           true);
    t.reset();  // the file is let go before the handler is asked
    if (retry_after(e)) continue;
    return nullptr;
  }
}

Table::Fault Table::try_open(const std::string& file, bool shared, bool read_only) {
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
  finish_layout();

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

  count_ = static_cast<std::uint32_t>(
      std::min<std::uint64_t>((static_cast<std::uint64_t>(size) - hl_) / rl_, 0xFFFFFFFEu));
  if (rl_ == 1 && count_ > 0) {
    // A table without fields has records as long as the end-of-file mark:
    // a last byte 0x1A is that mark (no deletion flag is 0x1A), or every
    // close after an append would leave one record more than it wrote.
    unsigned char last = 0;
    if (file_.read_at(&last, 1, static_cast<std::uint64_t>(size) - 1, err) != 1)
      return Fault{kReadError, kSubRead, err, true, {}};
    if (last == 0x1A) --count_;
  }
  on_disk_ = settled_ = count_;
  cur_ = count_ >= 1 ? 1 : count_ + 1;
  take_kept_records();
  return Fault{};
}

void Table::take_kept_records() {
  opened_ = file_.identity();
  KeptTable kept = take_kept_table(opened_, KeptLayout{hl_, rl_, count_});
  if (kept.stamp == 0 || memo_ != nullptr) return;
  stamp_ = kept.stamp;
  if (kept.records.empty()) return;
  // The proof's promise, checked in debug builds: the file holds the
  // records taken over.
  assert(std::size_t{rl_} * count_ > (std::size_t{64} << 20) ||
         file_holds(file_.path(), hl_, kept.records.data(), std::size_t{rl_} * count_));
  win_ = std::move(kept.records);
  win_first_ = 1;
  win_n_ = count_;
  whole_ = true;
}

void Table::keep_records() {
  // Only a file this table never wrote, as it was when it was opened.
  if (written_ || write_failed_ || memo_ != nullptr || hot_ || on_disk_ != count_ || wb_n_ > 0)
    return;
  const NotedIdentity closed = file_.noted_identity();
  LargeArray<unsigned char> records;
  if (whole_ && win_n_ == count_ && count_ > 0) {
    records = std::move(win_);
    win_ = {};
    whole_ = false;
    win_n_ = 0;
  }
  keep_closed_table(opened_, closed, stamp_, KeptLayout{hl_, rl_, count_}, std::move(records));
}

// The visible fields, their slot map and the blank record, from all_.
void Table::finish_layout() {
  fields_.clear();
  for (const Field& f : all_) {
    bool hidden = alternate_ && (f.type == '0' || (f.flags & kFieldSystem) != 0);
    if (!hidden) fields_.push_back(f);
  }
  slots_.clear();
  for (size_t i = 0; i < fields_.size(); ++i) {
    Symbol s = intern(fields_[i].name);
    fields_[i].symbol = s;
    if (s >= slots_.size()) slots_.resize(s + 1, -1);
    if (slots_[s] < 0) slots_[s] = static_cast<int>(i);
  }
  slot_map_ = slots_.data();
  slot_count_ = static_cast<std::uint32_t>(slots_.size());
  blank_.assign(rl_, ' ');
  for (const Field& f : all_) blank_field(f, blank_.data());
  decoded_.assign(fields_.size(), Decoded{});
  field_stamps_.assign(fields_.size(), next_stamp());
  readers_.assign(fields_.size(), Reader{});
  for (size_t i = 0; i < fields_.size(); ++i) {
    const Field& f = fields_[i];
    Reader& r = readers_[i];
    r.offset = static_cast<std::uint32_t>(f.offset);
    r.length = static_cast<std::uint16_t>(f.length);
    r.decimals = static_cast<std::uint8_t>(f.decimals);
    // N fields beyond 255 bytes or decimals never open; the guard keeps the
    // narrow copies exact whatever a layout holds.
    bool fits = f.length >= 0 && f.length <= 0xFFFF && f.decimals >= 0 && f.decimals <= 0xFF;
    if (!fits)
      r.how = Reading::General;
    else if (f.type == 'C')
      r.how = f.length <= 16 ? Reading::Character : Reading::LongCharacter;
    else if (f.type == 'N')
      r.how = Reading::Numeric;
    else if (f.type == 'L')
      r.how = Reading::Logical;
    else
      r.how = Reading::General;
  }
  ++view_;
  buf_.assign(rl_, ' ');
  before_.assign(rl_, ' ');
}

std::unique_ptr<Table> Table::create(const std::string& file, const std::string& name_as_passed,
                                     std::vector<Field> fields) {
  std::uint64_t length = 1;
  for (Field& f : fields) {
    f.offset = static_cast<int>(length > 0xFFFFFF ? 0 : length);
    length += static_cast<std::uint64_t>(f.length);
  }
  if (fields.size() > static_cast<size_t>(kMaxFields) || length > kMaxRecordLength)
    raise_fatal(dbfntx_error(kCreateError, kSubTooLarge, name_as_passed, 0, false, false));

  bool memo =
      std::any_of(fields.begin(), fields.end(), [](const Field& f) { return is_memo_type(f); });
  auto hl = static_cast<std::uint32_t>(32 + 32 * fields.size() + 2);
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

  set_before_open_hook(&write_all_through);
  for (;;) {
    std::unique_ptr<Table> t(new Table);
    std::string failed_file = file;
    int err = t->file_.create(file, Lock::Exclusive);
    if (err == 0) {
      t->file_.guard();
      int werr = 0;
      if (t->file_.write_at(bytes.data(), bytes.size(), 0, werr) !=
          static_cast<long>(bytes.size())) {
        // The file holds no whole header: no reader would take it for a
        // table. It was made (or emptied) by this create, so it goes.
        t->closed_ = true;
        t->file_.close();
        remove_file(file);
        raise_fatal(dbfntx_error(kWriteError, kSubWrite, file, werr, false, false));
      }
      if (memo) {
        std::string memo_name = MemoFile::name_for(file, MemoFile::Kind::Dbt);
        t->memo_ = std::make_unique<MemoFile>();
        err = t->memo_->create(memo_name, MemoFile::Kind::Dbt);
        if (err != 0) {
          failed_file = memo_name;
          t->memo_.reset();
          t->file_.close();
          remove_file(file);  // no table without its memo file is left behind
        }
      }
    }
    if (err == 0) {
      std::memcpy(t->header_, bytes.data(), 32);
      t->hl_ = hl;
      t->rl_ = static_cast<std::uint32_t>(length);
      t->all_ = std::move(fields);
      t->finish_layout();
      t->count_ = t->on_disk_ = t->settled_ = 0;
      t->cur_ = 1;  // the phantom of an empty table
      t->header_due_ = true;
      // A new table holds its records whole from the start: what is
      // appended to it is not read back from the file.
      t->win_first_ = 1;
      t->win_n_ = 0;
      t->whole_ = true;
      return t;
    }
    t->closed_ = true;
    Error e = dbfntx_error(kCreateError, kSubCreate, failed_file, err, true, true);
    t.reset();
    if (retry_after(e)) continue;
    return nullptr;
  }
}

int Table::find_field(std::string_view name) const {
  const std::string u = upper_name(name);
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].name == u) return static_cast<int>(i);
  return -1;
}

const unsigned char* Table::fetch_record() {
  if (cur_ > count_) return cur_ptr_ = blank_.data();
  if (cur_ < win_first_ || cur_ >= win_first_ + win_n_) fill_window(cur_);
  return cur_ptr_ = win_.data() + std::size_t{cur_ - win_first_} * rl_;
}

void Table::take_whole() {
  win_.resize(std::size_t{on_disk_} * rl_);
  win_n_ = 0;  // nothing held should the read fail
  read_records(win_.data(), 1, on_disk_);
  win_first_ = 1;
  win_n_ = on_disk_;
  whole_ = true;
}

void Table::fill_window(std::uint32_t k) {
  flush_appends();
  if (k > on_disk_) read_failed(0);
  if (whole_) {
    // Records appended since the table was taken in: read the tail on (the
    // records held stay, changed ones included).
    win_.resize(std::size_t{on_disk_} * rl_);
    read_records(win_.data() + std::size_t{win_n_} * rl_, win_n_ + 1, on_disk_ - win_n_);
    win_n_ = on_disk_;
    return;
  }
  std::uint32_t big = std::max<std::uint32_t>(1, kWindowBytes / rl_);
  std::uint32_t small = std::max<std::uint32_t>(1, kSmallWindowBytes / rl_);
  bool backward = win_n_ > 0 && k + 1 == win_first_;
  bool forward = k == 1 || (win_n_ > 0 && k == win_first_ + win_n_);
  if (!backward && !forward && win_n_ > 0) ++jumps_;
  flush_dirty();  // the window's records are about to be replaced
  if (on_disk_ <= big ||
      (jumps_ >= kJumpsBeforeWhole && std::uint64_t{on_disk_} * rl_ <= kWholeTableBytes)) {
    take_whole();
    return;
  }
  std::uint32_t per = (backward || forward) ? big : small;
  std::uint32_t first = backward ? (k > per ? k - per + 1 : 1) : k;
  std::uint32_t n = std::min(per, on_disk_ - first + 1);
  win_.resize(std::size_t{n} * rl_);
  win_n_ = 0;
  int err = 0;
  long r = file_.read_at(win_.data(), win_.size(), offset_of(first), err);
  if (r < 0) read_failed(err);
  auto whole = static_cast<std::uint32_t>(static_cast<std::size_t>(r) / rl_);
  if (first + whole <= k) read_failed(err);  // the record itself is not all there
  win_first_ = first;
  win_n_ = whole;
}

void Table::read_records(unsigned char* to, std::uint32_t first, std::uint32_t n) {
  flush_dirty();  // the file must hold what was written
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

void Table::read_failed(int err) {
  raise_fatal(dbfntx_error(kReadError, kSubRead, file_.path(), err, false, false));
}

void Table::write_fully(const void* p, std::size_t n, std::uint64_t at) {
  int err = 0;
  if (file_.write_at(p, n, at, err) != static_cast<long>(n)) {
    // The file no longer holds what the table says it does: nothing more
    // is written to it, least of all a header that would claim records
    // which never reached it.
    write_failed_ = true;
    raise_fatal(dbfntx_error(kWriteError, kSubWrite, file_.path(), err, false, false));
  }
}

inline void Table::decode_value(int i, Value& out) {
  const Reader r = readers_[static_cast<size_t>(i)];
  const char* p = reinterpret_cast<const char*>(record()) + r.offset;
  switch (r.how) {
    case Reading::Character:
    case Reading::LongCharacter:
      out.set_chr(p, r.length);
      return;
    case Reading::Numeric:
      numeric_field_value_into(p, r.length, r.decimals, out);
      return;
    case Reading::Logical:
      out.set_logical(*p == 'T' || *p == 't' || *p == 'Y' || *p == 'y');
      return;
    case Reading::General:
      decode_general(i, out);
      return;
  }
}

// The read of every field of every record: a leaf that saves no register
// for the common types, the number read a tail call. The record's fetch,
// a text of another length and the other types are taken out of line.
void Table::decode(int i, Decoded& d) {
  const unsigned char* rec = cur_ptr_;
  if (rec == nullptr) {
    // The first read of the record: the common case finds it in the read
    // window.
    const std::uint32_t slot = cur_ - win_first_;  // beyond win_n_ below the window too
    if (slot >= win_n_ || cur_ > count_) return decode_fetching(i, d);
    rec = cur_ptr_ = win_.data() + std::size_t{slot} * rl_;
  }
  const Reader r = readers_[static_cast<size_t>(i)];
  const char* p = reinterpret_cast<const char*>(rec) + r.offset;
  // Tested in the order of how often they are read; a switch tests them
  // by value.
  if (r.how == Reading::Character) {
    // A text read before is replaced in place (the first read, with no
    // text yet, goes the general way).
    if (d.value.text().size() != r.length) return decode_slow(i, d);
    d.value.replace_short_text(p, r.length);
  } else if (r.how == Reading::Numeric) {
    // Reading a number's text cannot fail.
    d.view = view_;
    return numeric_field_value_into(p, r.length, r.decimals, d.value);
  } else if (r.how == Reading::Logical) {
    d.value.set_logical(*p == 'T' || *p == 't' || *p == 'Y' || *p == 'y');
  } else {
    return decode_slow(i, d);
  }
  d.view = view_;
}

void Table::decode_fetching(int i, Decoded& d) {
  fetch_record();  // may read, and raise: nothing is marked decoded yet
  decode(i, d);
}

void Table::decode_slow(int i, Decoded& d) {
  // May read, and raise: the slot is marked decoded only once it holds its
  // value.
  decode_value(i, d.value);
  d.view = view_;
}

void Table::decode_general(int i, Value& out) {
  const Field& f = fields_[static_cast<size_t>(i)];
  if (memo_ != nullptr && is_memo_type(f))
    out = get_memo(f);
  else
    decode_field_into(f, record(), out);
}

Value Table::get_memo(const Field& f) {
  const unsigned char* p = record() + f.offset;
  std::uint32_t block = 0;
  if (f.length == 4) {
    block = get_le32(p);
  } else {
    for (int i = 0; i < f.length; ++i)
      if (p[i] >= '0' && p[i] <= '9') block = block * 10 + static_cast<std::uint32_t>(p[i] - '0');
  }
  std::string text;
  int err = 0;
  if (memo_ != nullptr && !memo_->read(block, text, err))
    raise_fatal(dbfntx_error(kReadError, kSubRead, memo_->path(), err, false, false));
  return Value::chr(std::move(text));
}

StoreResult Table::put_memo(const Field& f, const Value& v) {
  if (!v.is_chr() || memo_ == nullptr) return StoreResult::TypeError;
  std::uint32_t block = 0;
  int err = 0;
  if (!memo_->write(v.text(), block, err))
    raise_fatal(dbfntx_error(kWriteError, kSubWrite, memo_->path(), err, false, false));
  unsigned char* p = buf_.data() + f.offset;
  if (f.length == 4) {
    put_le32(p, block);
  } else {
    std::memset(p, ' ', static_cast<size_t>(f.length));
    for (int i = f.length - 1; i >= 0 && block > 0; --i, block /= 10)
      p[i] = static_cast<unsigned char>('0' + block % 10);
  }
  return StoreResult::Ok;
}

void Table::make_hot() {
  if (hot_) return;
  if (read_only_) raise_fatal(dbfntx_op_error(kWriteNotAllowed, kSubReadOnly, "", false, false));
  const unsigned char* p = record();
  if (p != buf_.data()) std::memcpy(buf_.data(), p, rl_);
  std::memcpy(before_.data(), buf_.data(), rl_);
  hot_ = true;
  appended_ = false;
  cur_ptr_ = buf_.data();  // the same bytes: the view stays
}

StoreResult Table::put(int i, const Value& v) {
  if (at_phantom()) return StoreResult::Ok;
  make_hot();
  note_field_change(i);
  const Field& f = fields_[static_cast<size_t>(i)];
  // v may be a decoded value of this table: it is read before the view moves.
  StoreResult r =
      memo_ != nullptr && is_memo_type(f) ? put_memo(f, v) : encode_field(f, v, buf_.data());
  ++view_;
  return r;
}

void Table::store(int i, const Value& v) {
  if (stores_noted_ != nullptr) stores_noted_->push_back(i);
  StoreResult r = put(i, v);
  if (r == StoreResult::Ok) return;
  const std::string& name = fields_[static_cast<size_t>(i)].name;
  Error e = r == StoreResult::TypeError
                ? dbfntx_op_error(kDataTypeError, kSubDataType, name, false, true)
                : dbfntx_op_error(kDataWidthError, kSubDataWidth, name, false, true);
  raise(e);  // Default: the field keeps what it holds now
}

void Table::put_field_bytes(int i, const unsigned char* bytes) {
  if (at_phantom()) return;
  make_hot();
  note_field_change(i);
  const Field& f = fields_[static_cast<size_t>(i)];
  std::memcpy(buf_.data() + f.offset, bytes, static_cast<std::size_t>(f.length));
  ++view_;
}

void Table::put_field_bytes_at(std::uint32_t k, int i, const unsigned char* bytes) {
  if (k == cur_ || !whole_ || read_only_ || k < win_first_ || k >= win_first_ + win_n_ ||
      k > on_disk_) {
    go(k);
    put_field_bytes(i, bytes);
    return;
  }
  const Field& f = fields_[static_cast<size_t>(i)];
  const std::uint32_t slot = k - win_first_;
  std::memcpy(win_.data() + std::size_t{slot} * rl_ + f.offset, bytes,
              static_cast<std::size_t>(f.length));
  mark_dirty(slot);
  note_change();
  note_field_change(i);
}

void Table::expect_appends(std::uint32_t n) {
  const std::uint64_t total = (std::uint64_t{count_} + n) * rl_;
  if (!whole_ || win_first_ != 1) return;
  if (total <= kWholeTableBytes) {
    win_.reserve(static_cast<std::size_t>(total));
  } else if (wb_n_ == 0) {
    // It would stop holding them whole once they no longer fit (flush_appends),
    // after growing its copy to the limit a block at a time: 1.8 GB at once
    // for the patents of thirty million, for nothing. It stops now.
    let_go_of_whole();
  }
}

void Table::let_go_of_whole() {
  flush_dirty();
  win_ = {};
  win_n_ = 0;
  whole_ = false;
  cur_ptr_ = hot_ ? buf_.data() : nullptr;
  ++view_;
}

void Table::set_deleted(bool flag) {
  if (at_phantom()) return;
  make_hot();
  // The flag is no field's byte: kept values stay.
  buf_[0] = flag ? '*' : ' ';
  ++view_;
}

void Table::append_blank() {
  append_copy(blank_.data());
}

void Table::append_copy(const unsigned char* bytes) {
  if (read_only_) raise_fatal(dbfntx_op_error(kWriteNotAllowed, kSubReadOnly, "", false, false));
  write_back();
  if (bytes != buf_.data()) std::memcpy(buf_.data(), bytes, rl_);
  ++count_;
  cur_ = count_;
  hot_ = true;
  appended_ = true;
  header_due_ = true;
  cur_ptr_ = buf_.data();
  ++view_;
}

void Table::write_hot() {
  note_change();
  if (appended_) {
    if (wb_n_ > 0 && cur_ != wb_first_ + wb_n_) flush_appends();
    if (wb_n_ == 0) wb_first_ = cur_;
    wb_.insert(wb_.end(), buf_.begin(), buf_.end());
    ++wb_n_;
    header_due_ = true;
    hot_ = appended_ = false;
    if (wb_.size() >= kWindowBytes) flush_appends();
    return;
  }
  if (cur_ > on_disk_) flush_appends();
  hot_ = false;
  if (cur_ >= win_first_ && cur_ < win_first_ + win_n_) {
    std::uint32_t slot = cur_ - win_first_;
    std::memcpy(win_.data() + std::size_t{slot} * rl_, buf_.data(), rl_);
    mark_dirty(slot);
    return;
  }
  write_fully(buf_.data(), rl_, offset_of(cur_));
}

void Table::mark_dirty(std::uint32_t slot) {
  if (dirty_hi_ <= dirty_lo_) {
    dirty_lo_ = slot;
    dirty_hi_ = slot + 1;
    tables_behind().push_back(this);
  } else {
    dirty_lo_ = std::min(dirty_lo_, slot);
    dirty_hi_ = std::max(dirty_hi_, slot + 1);
  }
  std::size_t word = slot / 64;
  if (dirty_.size() <= word)
    dirty_.resize(std::max<std::size_t>(word + 1, (std::size_t{win_n_} + 63) / 64), 0);
  dirty_[word] |= std::uint64_t{1} << (slot % 64);
}

void Table::flush_dirty() {
  if (dirty_hi_ <= dirty_lo_) return;
  const std::uint32_t lo = dirty_lo_;
  const std::uint32_t hi = dirty_hi_;
  dirty_lo_ = dirty_hi_ = 0;
  forget_behind(this);
  // Runs of changed records; a run takes in the unchanged records of a short
  // gap. The bookkeeping is cleared before the first write: a write that
  // fails ends the run, and the end of the run must not write again.
  const std::uint32_t gap = std::max<std::uint32_t>(1, kDirtyGapBytes / rl_);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
  for (std::uint32_t s = lo; s < hi; ++s) {
    if (((dirty_[s / 64] >> (s % 64)) & 1) == 0) continue;
    if (!runs.empty() && s - runs.back().second <= gap)
      runs.back().second = s + 1;
    else
      runs.emplace_back(s, s + 1);
  }
  std::fill(dirty_.begin() + lo / 64, dirty_.begin() + (hi + 63) / 64, 0);
  for (auto [first, last] : runs)
    write_fully(win_.data() + std::size_t{first} * rl_, std::size_t{last - first} * rl_,
                offset_of(win_first_ + first));
}

void Table::flush_appends() {
  if (wb_n_ == 0) return;
  std::uint32_t n = wb_n_;
  wb_n_ = 0;
  write_fully(wb_.data(), wb_.size(), offset_of(wb_first_));
  on_disk_ = wb_first_ + n - 1;
  // A table held whole holds what it appends too, while it fits.
  if (whole_) {
    if (win_first_ == 1 && win_n_ + 1 == wb_first_ &&
        std::uint64_t{on_disk_} * rl_ <= kWholeTableBytes) {
      win_.insert(win_.end(), wb_.begin(), wb_.end());
      win_n_ = on_disk_;
      cur_ptr_ = hot_ ? buf_.data() : nullptr;
      ++view_;
    } else {
      let_go_of_whole();
    }
  }
  wb_.clear();
}

unsigned char Table::version_to_write() const {
  if (alternate_) return header_[0];
  if (memo_ == nullptr) return 0x03;
  // A memo file of the typed-block layout stays announced as such.
  return memo_->kind() == MemoFile::Kind::Fpt ? header_[0] : 0x83;
}

void Table::rewrite_header() {
  if (read_only_ || write_failed_) return;
  write_back();
  flush_appends();
  flush_dirty();
  unsigned char h[32];
  std::memcpy(h, header_, sizeof h);
  h[0] = version_to_write();
  put_today(h);
  if (!alternate_) h[28] = (header_[28] & 1) != 0 ? 1 : 0;
  std::uint32_t count = count_;
  if (!shared_) {
    unsigned char eof = 0x1A;
    std::uint64_t end = offset_of(count_ + 1);
    write_fully(&eof, 1, end);
    // A failed cut loses nothing: every record is in place, and closing
    // the table tries the cut again.
    if (int err = file_.truncate(end + 1))
      raise_fatal(dbfntx_error(kWriteError, kSubWrite, file_.path(), err, false, false));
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
  header_due_ = false;
  settled_ = count;
}

void Table::pack() {
  if (shared_) raise_fatal(dbfntx_op_error(kExclusiveRequired, kSubExclusive, "", false, false));
  if (read_only_) raise_fatal(dbfntx_op_error(kWriteNotAllowed, kSubReadOnly, "", false, false));
  write_back();
  flush_appends();
  flush_dirty();
  std::uint32_t per = std::max<std::uint32_t>(1, kWindowBytes / rl_);
  std::vector<unsigned char> block;
  std::uint32_t kept = 0;
  for (std::uint32_t first = 1; first <= count_; first += per) {
    std::uint32_t n = std::min(per, count_ - first + 1);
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
  win_n_ = 0;
  whole_ = false;
  jumps_ = 0;
  note_change();
  for (std::size_t i = 0; i < fields_.size(); ++i) note_field_change(static_cast<int>(i));
  if (kept != count_) {
    count_ = on_disk_ = kept;
    header_due_ = true;
    rewrite_header();
  }
  cur_ = count_ >= 1 ? 1 : count_ + 1;
  cur_ptr_ = nullptr;
  ++view_;
}

template <class Fn>
void Table::for_each_block(Fn&& fn) {
  write_back();
  flush_appends();
  std::uint32_t per = std::max<std::uint32_t>(1, kWindowBytes / rl_);
  if (whole_ && win_n_ == count_) {
    // Held in memory (changed records included): no read. fn may write a
    // record back, which changes it in place but moves nothing.
    for (std::uint32_t first = 1; first <= count_; first += per) {
      std::uint32_t n = std::min(per, count_ - first + 1);
      fn(first, n, win_.data() + std::size_t{first - 1} * rl_);
      poll_tick();
    }
    return;
  }
  std::vector<unsigned char> block;
  for (std::uint32_t first = 1; first <= count_; first += per) {
    std::uint32_t n = std::min(per, count_ - first + 1);
    block.resize(std::size_t{n} * rl_);
    read_records(block.data(), first, n);
    fn(first, n, block.data());
  }
}

void Table::take_in() {
  write_back();
  flush_appends();
  if (!whole_ && std::uint64_t{on_disk_} * rl_ <= kWholeTableBytes && on_disk_ > 0) {
    flush_dirty();
    take_whole();
    cur_ptr_ = nullptr;
  }
}

void Table::scan(const std::function<void(std::uint32_t, const unsigned char*)>& fn) {
  for_each_block([&](std::uint32_t first, std::uint32_t n, const unsigned char* bytes) {
    for (std::uint32_t i = 0; i < n; ++i) fn(first + i, bytes + std::size_t{i} * rl_);
  });
}

void Table::scan_current(const std::function<void(std::uint32_t)>& fn) {
  // The pointer comes back also when fn ends the run: the record bytes it
  // was given do not outlive the walk, and a record fn changed stays the
  // current one, so that it is written back where it belongs.
  struct Restore {
    Table& t;
    std::uint32_t saved;
    ~Restore() {
      if (!t.hot_) t.cur_ = saved;
      t.cur_ptr_ = t.hot_ ? t.buf_.data() : nullptr;
      ++t.view_;
    }
  } restore{*this, cur_};
  for_each_block([&](std::uint32_t first, std::uint32_t n, const unsigned char* bytes) {
    for (std::uint32_t i = 0; i < n; ++i) {
      write_back();  // should fn have changed the record before
      cur_ = first + i;
      cur_ptr_ = bytes + std::size_t{i} * rl_;
      ++view_;
      fn(cur_);
    }
  });
  write_back();
}

void Table::close() {
  if (closed_) return;
  // Marked closed first: an error raised below ends the run, and the end of
  // the run must not try this table again. The file is closed however the
  // writing ends.
  closed_ = true;
  struct Finish {
    Table& t;
    ~Finish() { t.finish_close(); }
  } finish{*this};
  if (!read_only_ && !write_failed_) {
    write_back();
    if (header_due_) rewrite_header();
    flush_appends();
    flush_dirty();
    if (int err = file_.flush())
      raise_fatal(dbfntx_error(kWriteError, kSubWrite, file_.path(), err, false, false));
    if (memo_ != nullptr) memo_->flush();
  }
}

void Table::finish_close() {
  if (write_failed_) cut_back();
  keep_records();
  file_.close();
  if (memo_ != nullptr) memo_->close();
}

void Table::cut_back() {
  // A write that failed (a full disk) may have left records, or part of
  // one, after those the header counts, and no end-of-file mark after them:
  // other readers take such bytes for records. The file goes back to the
  // records it last held whole, the mark after them. Both steps stay within
  // the bytes the file has, so they work on a full disk too; a file shorter
  // than that is left as it is.
  const std::uint64_t end = offset_of(settled_ + 1);
  int err = 0;
  const std::int64_t size = file_.size(err);
  if (size <= static_cast<std::int64_t>(end)) return;
  const unsigned char eof = 0x1A;
  if (file_.truncate(end + 1) == 0) file_.write_at(&eof, 1, end, err);
}

}  // namespace tavix
