// One open table: opening and creating it over its file, the record window
// (the read window, records held whole, the write-behind of changed records,
// the appended records gathered), values, write-back, pack and close.
#include "table/dbf.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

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
// The largest table held whole (Table::hold_whole_up_to).
std::uint64_t g_whole_bytes = Table::kWholeTableBytes;
// Changed records of the window that lie this close together are written in
// one piece, with the unchanged ones between (which hold the file's bytes).
constexpr std::size_t kDirtyGapBytes = 64 * 1024;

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
    const TableFile::Fault f = t->file_.open(file, shared, read_only);
    if (f.gencode == 0) {
      t->finish_layout();
      t->count_ = t->file_.on_disk();
      t->cur_ = t->count_ >= 1 ? 1 : t->count_ + 1;
      t->take_kept_records();
      return t;
    }
    t->closed_ = true;  // nothing of it may be written
    Error e = dbfntx_error(f.gencode, f.subcode, f.file.empty() ? file : f.file, f.err, f.can_retry,
                           true);
    t.reset();  // the file is let go before the handler is asked
    if (retry_after(e)) continue;
    return nullptr;
  }
}

void Table::take_kept_records() {
  opened_ = file_.identity();
  KeptTable kept = take_kept_table(opened_, KeptLayout{file_.header_length(), rl_, count_});
  if (kept.stamp == 0 || memo_ != nullptr) return;
  stamp_ = kept.stamp;
  if (kept.records.empty()) return;
  // The proof's promise, checked in debug builds: the file holds the
  // records taken over.
  assert(std::size_t{rl_} * count_ > (std::size_t{64} << 20) ||
         file_holds(file_.path(), file_.header_length(), kept.records.data(),
                    std::size_t{rl_} * count_));
  win_ = std::move(kept.records);
  win_first_ = 1;
  win_n_ = count_;
  whole_ = true;
  assert(window_holds());
}

void Table::keep_records() {
  // Only a file this table never wrote, as it was when it was opened.
  if (written_ || file_.failed() || memo_ != nullptr || hot_ || file_.on_disk() != count_ ||
      wb_n_ > 0)
    return;
  const NotedIdentity closed = file_.noted_identity();
  LargeArray<unsigned char> records;
  if (whole_ && win_n_ == count_ && count_ > 0) {
    records = std::move(win_);
    win_ = {};
    whole_ = false;
    win_n_ = 0;
  }
  keep_closed_table(opened_, closed, stamp_, KeptLayout{file_.header_length(), rl_, count_},
                    std::move(records));
}

// The visible fields, their slot map and the blank record, from the file's.
void Table::finish_layout() {
  rl_ = file_.record_length();
  memo_ = file_.memo();
  fields_.clear();
  for (const Field& f : file_.fields()) {
    bool hidden = file_.alternate() && (f.type == '0' || (f.flags & kFieldSystem) != 0);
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
  for (const Field& f : file_.fields()) blank_field(f, blank_.data());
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

  set_before_open_hook(&write_all_through);
  for (;;) {
    std::unique_ptr<Table> t(new Table);
    t->closed_ = true;  // nothing of it may be written until the file is made
    std::string failed;
    const int err = t->file_.create(file, fields, failed);
    if (err == 0) {
      t->closed_ = false;
      t->finish_layout();
      t->count_ = 0;
      t->cur_ = 1;  // the phantom of an empty table
      t->header_due_ = true;
      // A new table holds its records whole from the start: what is
      // appended to it is not read back from the file.
      t->win_first_ = 1;
      t->win_n_ = 0;
      t->whole_ = true;
      return t;
    }
    Error e = dbfntx_error(kCreateError, kSubCreate, failed, err, true, true);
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
  const std::uint32_t on_disk = file_.on_disk();
  win_.resize(std::size_t{on_disk} * rl_);
  win_n_ = 0;  // nothing held should the read fail
  read_records(win_.data(), 1, on_disk);
  win_first_ = 1;
  win_n_ = on_disk;
  whole_ = true;
  assert(window_holds());
}

void Table::fill_window(std::uint32_t k) {
  flush_appends();
  const std::uint32_t on_disk = file_.on_disk();
  if (k > on_disk) file_.read_failed(0);
  if (whole_) {
    // Records appended since the table was taken in: read the tail on (the
    // records held stay, changed ones included).
    win_.resize(std::size_t{on_disk} * rl_);
    read_records(win_.data() + std::size_t{win_n_} * rl_, win_n_ + 1, on_disk - win_n_);
    win_n_ = on_disk;
    return;
  }
  std::uint32_t big = std::max<std::uint32_t>(1, kWindowBytes / rl_);
  std::uint32_t small = std::max<std::uint32_t>(1, kSmallWindowBytes / rl_);
  bool backward = win_n_ > 0 && k + 1 == win_first_;
  bool forward = k == 1 || (win_n_ > 0 && k == win_first_ + win_n_);
  if (!backward && !forward && win_n_ > 0) ++jumps_;
  flush_dirty();  // the window's records are about to be replaced
  if ((on_disk <= big || jumps_ >= kJumpsBeforeWhole) &&
      std::uint64_t{on_disk} * rl_ <= g_whole_bytes) {
    take_whole();
    return;
  }
  std::uint32_t per = (backward || forward) ? big : small;
  std::uint32_t first = backward ? (k > per ? k - per + 1 : 1) : k;
  std::uint32_t n = std::min(per, on_disk - first + 1);
  win_.resize(std::size_t{n} * rl_);
  win_n_ = 0;
  const std::uint32_t whole = file_.read_window(win_.data(), first, n, k - first + 1);
  win_first_ = first;
  win_n_ = whole;
  assert(window_holds());
}

void Table::read_records(unsigned char* to, std::uint32_t first, std::uint32_t n) {
  flush_dirty();  // the file must hold what was written
  file_.read_records(to, first, n);
}

bool Table::window_holds() const {
  if (closed_ || file_.failed()) return true;
  const std::uint32_t on_disk = file_.on_disk();
  const bool appending = hot_ && appended_;
  return (!whole_ || (win_first_ == 1 && win_n_ <= on_disk)) &&
         (dirty_hi_ <= dirty_lo_ || (dirty_lo_ < dirty_hi_ && dirty_hi_ <= win_n_)) &&
         wb_.size() == std::size_t{wb_n_} * rl_ && (wb_n_ == 0 || wb_first_ == on_disk + 1) &&
         count_ == on_disk + wb_n_ + (appending ? 1 : 0);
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
  if (file_.read_only())
    raise_fatal(dbfntx_op_error(kWriteNotAllowed, kSubReadOnly, "", false, false));
  const unsigned char* p = record();
  if (p != buf_.data()) std::memcpy(buf_.data(), p, rl_);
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
  if (k == cur_ || !whole_ || file_.read_only() || k < win_first_ || k >= win_first_ + win_n_ ||
      k > file_.on_disk()) {
    go(k);
    put_field_bytes(i, bytes);
    return;
  }
  const Field& f = fields_[static_cast<size_t>(i)];
  const std::uint32_t slot = k - win_first_;
  mark_dirty(slot);  // first: it may allocate
  std::memcpy(win_.data() + std::size_t{slot} * rl_ + f.offset, bytes,
              static_cast<std::size_t>(f.length));
  note_change();
  note_field_change(i);
}

void Table::expect_appends(std::uint32_t n) {
  const std::uint64_t total = (std::uint64_t{count_} + n) * rl_;
  if (!whole_ || win_first_ != 1) return;
  if (total <= g_whole_bytes) {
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

// A table as full as its header can count: the append is a write that finds
// no room (a file too large), before anything changes.
void Table::refuse_full() const {
  raise_fatal(dbfntx_error(kWriteError, kSubWrite, file_.path(), EFBIG, false, false));
}

void Table::append_blank() {
  append_copy(blank_.data());
}

void Table::append_copy(const unsigned char* bytes) {
  if (file_.read_only())
    raise_fatal(dbfntx_op_error(kWriteNotAllowed, kSubReadOnly, "", false, false));
  if (count_ >= kMaxRecords) refuse_full();
  // The room the record is gathered in later, made while nothing has
  // changed: writing it back (at the close too) allocates nothing.
  if (wb_.capacity() < kWindowBytes + rl_) wb_.reserve(kWindowBytes + rl_);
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

void Table::append_copies(const unsigned char* bytes, std::uint32_t n) {
  assert(n >= 1);
  if (file_.read_only())
    raise_fatal(dbfntx_op_error(kWriteNotAllowed, kSubReadOnly, "", false, false));
  if (n > kMaxRecords - count_) refuse_full();
  if (wb_.capacity() < kWindowBytes + rl_) wb_.reserve(kWindowBytes + rl_);
  write_back();
  note_change();
  for (std::uint32_t i = 0; i < n; ++i) {
    const unsigned char* record = bytes + std::size_t{i} * rl_;
    // As append_copy, then write_hot of the appended record.
    ++count_;
    cur_ = count_;
    header_due_ = true;
    if (wb_n_ > 0 && cur_ != wb_first_ + wb_n_) flush_appends();
    if (wb_n_ == 0) wb_first_ = cur_;
    wb_.insert(wb_.end(), record, record + rl_);
    ++wb_n_;
    if (wb_.size() >= kWindowBytes) flush_appends();
  }
  std::memcpy(buf_.data(), bytes + std::size_t{n - 1} * rl_, rl_);
  hot_ = appended_ = false;
  cur_ptr_ = wb_n_ > 0 ? buf_.data() : nullptr;
  ++view_;
  assert(window_holds());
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
    assert(window_holds());
    return;
  }
  if (cur_ > file_.on_disk()) flush_appends();
  if (cur_ >= win_first_ && cur_ < win_first_ + win_n_) {
    std::uint32_t slot = cur_ - win_first_;
    mark_dirty(slot);  // first: it may allocate
    std::memcpy(win_.data() + std::size_t{slot} * rl_, buf_.data(), rl_);
    hot_ = false;
    assert(window_holds());
    return;
  }
  hot_ = false;
  file_.write_records(buf_.data(), rl_, cur_);
}

void Table::mark_dirty(std::uint32_t slot) {
  // What may allocate comes before anything is marked.
  const std::size_t word = slot / 64;
  if (dirty_.size() <= word)
    dirty_.resize(std::max<std::size_t>(word + 1, (std::size_t{win_n_} + 63) / 64), 0);
  if (dirty_hi_ <= dirty_lo_) {
    tables_behind().push_back(this);
    dirty_lo_ = slot;
    dirty_hi_ = slot + 1;
  } else {
    dirty_lo_ = std::min(dirty_lo_, slot);
    dirty_hi_ = std::max(dirty_hi_, slot + 1);
  }
  dirty_[word] |= std::uint64_t{1} << (slot % 64);
}

void Table::flush_dirty() {
  if (dirty_hi_ <= dirty_lo_) return;
  const std::uint32_t lo = dirty_lo_;
  const std::uint32_t hi = dirty_hi_;
  dirty_lo_ = dirty_hi_ = 0;
  forget_behind(this);
  // Runs of changed records; a run takes in the unchanged records of a short
  // gap. The bookkeeping is cleared however the writing ends: a write that
  // fails ends the run, and the end of the run must not write again.
  // Nothing is allocated: this runs in the close at the end of a run that
  // may have run out of memory.
  struct Clear {
    std::vector<std::uint64_t>& bits;
    std::uint32_t lo, hi;
    ~Clear() { std::fill(bits.begin() + lo / 64, bits.begin() + (hi + 63) / 64, 0); }
  } clear{dirty_, lo, hi};
  const std::uint32_t gap = std::max<std::uint32_t>(1, kDirtyGapBytes / rl_);
  auto dirty = [&](std::uint32_t k) { return ((dirty_[k / 64] >> (k % 64)) & 1) != 0; };
  for (std::uint32_t k = lo; k < hi;) {
    if (!dirty(k)) {
      ++k;
      continue;
    }
    const std::uint32_t first = k;
    std::uint32_t last = k + 1;  // one past the run's last changed record
    for (std::uint32_t t = last; t < hi && t - last <= gap; ++t)
      if (dirty(t)) last = t + 1;
    file_.write_records(win_.data() + std::size_t{first} * rl_, std::size_t{last - first} * rl_,
                        win_first_ + first);
    k = last;
  }
}

void Table::flush_appends(bool hold) {
  if (wb_n_ == 0) return;
  const std::uint32_t last = wb_first_ + wb_n_ - 1;
  // A table held whole holds what it appends too, while it fits (and while
  // it stays open). The room is made before anything is written: memory
  // that runs out here changes nothing.
  hold = hold && whole_ && win_first_ == 1 && win_n_ + 1 == wb_first_ &&
         std::uint64_t{last} * rl_ <= g_whole_bytes;
  if (hold && win_.capacity() < win_.size() + wb_.size())
    win_.reserve(std::max(win_.size() + wb_.size(), 2 * win_.capacity()));
  // The gathered records are gone from here however the write ends: a
  // write that fails ends the run, and the end of the run must not write
  // them again (nor after others appended later).
  struct Clear {
    Table& t;
    ~Clear() {
      t.wb_.clear();
      t.wb_n_ = 0;
    }
  } clear{*this};
  file_.write_records(wb_.data(), wb_.size(), wb_first_);
  file_.appended_up_to(last);
  if (whole_) {
    if (hold) {
      win_.insert(win_.end(), wb_.begin(), wb_.end());
      win_n_ = last;
      cur_ptr_ = hot_ ? buf_.data() : nullptr;
      ++view_;
    } else {
      let_go_of_whole();
    }
  }
}

void Table::release_records() {
  if (!whole_) return;
  flush_appends(/*hold=*/false);
  if (whole_) let_go_of_whole();
}

void Table::rewrite_header(bool hold) {
  if (file_.read_only() || file_.failed()) return;
  write_back();
  flush_appends(hold);
  flush_dirty();
  file_.rewrite_header(count_);
  header_due_ = false;
}

void Table::pack() {
  if (file_.shared())
    raise_fatal(dbfntx_op_error(kExclusiveRequired, kSubExclusive, "", false, false));
  if (file_.read_only())
    raise_fatal(dbfntx_op_error(kWriteNotAllowed, kSubReadOnly, "", false, false));
  write_back();
  flush_appends();
  flush_dirty();
  const std::uint32_t kept = file_.pack(count_);
  win_n_ = 0;
  whole_ = false;
  jumps_ = 0;
  note_change();
  for (std::size_t i = 0; i < fields_.size(); ++i) note_field_change(static_cast<int>(i));
  if (kept != count_) {
    count_ = kept;
    header_due_ = true;
    rewrite_header();
  }
  cur_ = count_ >= 1 ? 1 : count_ + 1;
  cur_ptr_ = nullptr;
  ++view_;
  assert(window_holds());
}

template <class Fn>
void Table::for_each_block(Fn&& fn) {
  write_back();
  flush_appends();
  std::uint32_t per = std::max<std::uint32_t>(1, kWindowBytes / rl_);
  if (whole_ && win_n_ == count_) {
    // Held in memory (changed records included): no read. fn may write a
    // record back, which changes it in place but moves nothing.
    for (std::uint32_t done = 0, n = 0; done < count_; done += n) {
      n = std::min(per, count_ - done);
      fn(done + 1, n, win_.data() + std::size_t{done} * rl_);
      poll_tick();
    }
    return;
  }
  std::vector<unsigned char> block;
  // Counted by the records done: first += per could wrap past the last.
  for (std::uint32_t done = 0, n = 0; done < count_; done += n) {
    n = std::min(per, count_ - done);
    block.resize(std::size_t{n} * rl_);
    read_records(block.data(), done + 1, n);
    fn(done + 1, n, block.data());
  }
}

void Table::hold_whole_up_to(std::uint64_t bytes) {
  g_whole_bytes = bytes;
}

void Table::take_in() {
  write_back();
  flush_appends();
  const std::uint32_t on_disk = file_.on_disk();
  if (!whole_ && std::uint64_t{on_disk} * rl_ <= g_whole_bytes && on_disk > 0) {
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
  if (!file_.read_only() && !file_.failed()) {
    try {
      write_back();
      if (header_due_) rewrite_header(/*hold=*/false);
      flush_appends(/*hold=*/false);
      flush_dirty();
    } catch (const std::bad_alloc&) {
      // Nothing here should allocate; should it all the same, the file is
      // put back together as after a failed write.
      file_.mark_failed();
      throw;
    }
    file_.flush();
  }
}

void Table::finish_close() {
  try {
    keep_records();
  } catch (const std::bad_alloc&) {
    // Kept for a later open only; without room, nothing is.
  }
  file_.close();  // a failed file is put back together first
}

}  // namespace tavix
