// An index order in memory and its file: build, reopen, seek, maintenance.
#include "table/order.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/endian.h"
#include "core/poll.h"

namespace tavix {
namespace {

// Files are read and written in blocks of this size, with a poll between two.
constexpr std::size_t kIoBlock = std::size_t{1} << 20;
// Doublings a seek gallops from its last landing place before it takes the
// search of the whole order.
constexpr int kGallopSteps = 10;

OrderStatus status(OrderStatus::Code code, int os_error = 0, std::string message = {}) {
  OrderStatus s;
  s.code = code;
  s.os_error = os_error;
  s.message = std::move(message);
  return s;
}

// The units of poll work a block of `bytes` is worth (about one per entry).
int block_units(std::size_t bytes) {
  // A full block of 1048576 bytes gives 65537 units; the added 1 keeps a block under 16 bytes from
  // counting as no work.
  return static_cast<int>(bytes / 16 + 1);
}

}  // namespace

// ---- Life cycle ------------------------------------------------------------

Order::~Order() {
  // Last resort: without polling, since a cancel key must not end the run
  // from inside a destructor.
  if (changed_ && file_.is_open()) write_file(false);
}

// The source is left with no entries counted, not changed and under a new stamp: its destructor
// then writes nothing, and the old stamp goes along with the entries it stands for.
Order::Order(Order&& o) noexcept
    : shape_(o.shape_),
      key_text_(std::move(o.key_text_)),
      unique_(o.unique_),
      stride_(o.stride_),
      count_(std::exchange(o.count_, 0)),
      entries_(std::move(o.entries_)),
      stamp_(std::exchange(o.stamp_, next_stamp())),
      positions_(std::exchange(o.positions_, PositionMap())),
      hint_(std::exchange(o.hint_, 0)),
      file_(std::move(o.file_)),
      changed_(std::exchange(o.changed_, false)),
      header_written_(std::exchange(o.header_written_, false)) {
  std::memcpy(written_header_, o.written_header_, sizeof written_header_);
}

Order& Order::operator=(Order&& o) noexcept {
  if (this != &o) {
    // Changes this order has not written yet would be lost with its entries and file, so they are
    // written first, without polling as in the destructor.
    if (changed_ && file_.is_open()) write_file(false);
    shape_ = o.shape_;
    key_text_ = std::move(o.key_text_);
    unique_ = o.unique_;
    stride_ = o.stride_;
    count_ = std::exchange(o.count_, 0);
    entries_ = std::move(o.entries_);
    stamp_ = std::exchange(o.stamp_, next_stamp());
    positions_ = std::exchange(o.positions_, PositionMap());
    hint_ = std::exchange(o.hint_, 0);
    file_ = std::move(o.file_);
    changed_ = std::exchange(o.changed_, false);
    header_written_ = std::exchange(o.header_written_, false);
    std::memcpy(written_header_, o.written_header_, sizeof written_header_);
  }
  return *this;
}

// ---- Reopening -------------------------------------------------------------

OrderStatus Order::open(const std::string& path, std::uint32_t lastrec, Order& out, Access access,
                        Lock lock) {
  // Everything is read into a local order and moved to `out` only at the end, so a failed open
  // leaves `out` as it was and the local one closes the file.
  Order o;
  if (int err = o.file_.open(path, access, lock)) return status(OrderStatus::Open, err);
  int err = 0;
  std::int64_t size = o.file_.size(err);
  if (size < 0) return status(OrderStatus::Read, err);

  unsigned char head[kOrderHeaderSize];
  // A file shorter than a header is read as far as it goes; decode_order_header gets both the
  // bytes read and the file size and judges them.
  std::size_t want = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), sizeof head);
  long got = o.file_.read_at(head, want, 0, err);
  if (got < 0) return status(OrderStatus::Read, err);
  OrderHeader h;
  if (const char* fault = decode_order_header(head, static_cast<std::size_t>(got),
                                              static_cast<std::uint64_t>(size), h)) {
    return status(OrderStatus::NotValid, 0, fault);
  }

  // The count agrees with the file size, so this is no larger than the file.
  std::size_t bytes = static_cast<std::size_t>(h.count) * h.stride();
  o.entries_.resize(bytes);
  for (std::size_t done = 0; done < bytes;) {
    std::size_t block = std::min(kIoBlock, bytes - done);
    long r = o.file_.read_at(o.entries_.data() + done, block, kOrderHeaderSize + done, err);
    // A short read with an error code is a read failure; a short read without one means the file
    // ends before its entries do, which is reported as not valid.
    if (r < 0 || (r < static_cast<long>(block) && err != 0)) return status(OrderStatus::Read, err);
    if (r < static_cast<long>(block)) return status(OrderStatus::NotValid, 0, "truncated entries");
    done += block;
    poll_work(block_units(block));
  }
  if (const char* fault = check_order_entries(h, o.entries_.data(), lastrec)) {
    return status(OrderStatus::NotValid, 0, fault);
  }
  o.shape_ = h.shape;
  o.key_text_ = std::move(h.key_text);
  o.unique_ = h.unique;
  o.stride_ = h.stride();
  o.count_ = h.count;
  out = std::move(o);
  return {};
}

// Reads the image that encode makes. The resulting order has no file attached, so its later
// changes stay in memory and write_file returns at once.
OrderStatus Order::decode(const unsigned char* data, std::size_t size, std::uint32_t lastrec,
                          Order& out) {
  OrderHeader h;
  // The size is passed twice because here the bytes at hand and the whole file are the same thing,
  // while open has only the header in memory.
  if (const char* fault = decode_order_header(data, size, size, h)) {
    return status(OrderStatus::NotValid, 0, fault);
  }
  const unsigned char* entries = data + kOrderHeaderSize;
  if (const char* fault = check_order_entries(h, entries, lastrec)) {
    return status(OrderStatus::NotValid, 0, fault);
  }
  Order o;
  o.shape_ = h.shape;
  o.key_text_ = std::move(h.key_text);
  o.unique_ = h.unique;
  o.stride_ = h.stride();
  o.count_ = h.count;
  o.entries_.assign(entries, entries + o.count_ * o.stride_);
  out = std::move(o);
  return {};
}

// ---- Reading and seeking ---------------------------------------------------

Order::SeekResult Order::seek(const char* search, int compared) const {
  assert(compared <= shape_.length);
  const SeekResult r = seek_from_hint(search, compared);
#ifndef NDEBUG
  // The hint changes no answer: the first key not below the search key.
  const std::size_t m = std::min(static_cast<std::size_t>(std::max(compared, 0)),
                                 static_cast<std::size_t>(std::max(shape_.length, 0)));
  std::size_t lo = 0;
  std::size_t hi = count_;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (compare_short(key_at(mid), search, m) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  assert(r.pos == lo && r.found == (lo < count_ && compare_short(key_at(lo), search, m) == 0));
#endif
  return r;
}

// Finds the first position whose leading m bytes are not below the search key, or n when there is
// none. It tries the last landing place, then its neighbour, then a gallop forward or a search of
// the part before it. The hint only chooses where to start, so it may be out of date without harm
// to the answer.
Order::SeekResult Order::seek_from_hint(const char* search, int compared) const {
  const std::size_t n = count_;
  const std::size_t m = std::min(static_cast<std::size_t>(std::max(compared, 0)),
                                 static_cast<std::size_t>(std::max(shape_.length, 0)));
  auto below = [&](std::size_t i) { return compare_short(key_at(i), search, m) < 0; };

  // The answer lies in [lo, hi]: every key before lo is below the search
  // key, and hi is n or a key that is not.
  std::size_t lo = 0;
  std::size_t hi = n;
  // Removals do not adjust hint_, so it can lie past the end by now; a seek beyond the last key
  // leaves it at n as well.
  const std::size_t h = std::min(hint_, n);
  // The commonest seeks of a walk in key order: the key where the last one
  // landed, or the one after it.
  if (h < n) {
    const int c = compare_short(key_at(h), search, m);
    // The key before must be below, or h is not the first of its equals. With keys A B B C, hint 2
    // and search B, position 1 is B too, so this test fails and the search of the front part lands
    // on 1.
    if (c >= 0 && (h == 0 || below(h - 1))) return {h, c == 0};
    if (c < 0 && h + 1 < n) {
      const int c1 = compare_short(key_at(h + 1), search, m);
      if (c1 >= 0) {
        hint_ = h + 1;
        return {h + 1, c1 == 0};
      }
    }
  }
  // The probes lie 0, 2, 6, 14 and so on past h, each step twice the one before. Ten of them rule
  // out 1023 entries; if all are below, hi is still n and the binary search takes the whole rest.
  if (h == 0 || below(h - 1)) {
    // At or after the last landing place: gallop forward from there, so a
    // run of ascending seeks costs a few comparisons each.
    lo = h;
    std::size_t step = 1;
    for (int i = 0; i < kGallopSteps && lo < n; ++i) {
      std::size_t probe = std::min(n - 1, lo + step - 1);
      if (!below(probe)) {
        hi = probe;
        break;
      }
      lo = probe + 1;
      step *= 2;
    }
  } else {
    // The key at h - 1 is known not to be below the search key, so it can serve as the upper
    // bound.
    hi = h - 1;
  }
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (below(mid)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  hint_ = lo;
  bool found = lo < n && compare_short(key_at(lo), search, m) == 0;
  return {lo, found};
}

bool Order::matches(std::size_t pos, const char* search, int compared) const {
  assert(compared <= shape_.length);
  const std::size_t m = std::min(static_cast<std::size_t>(std::max(compared, 0)),
                                 static_cast<std::size_t>(std::max(shape_.length, 0)));
  // The position is tested first, so asking about the one after the last entry is allowed and
  // answers false. When m is 0 no byte is compared and every held position matches.
  return pos < count_ && std::memcmp(key_at(pos), search, m) == 0;
}

void Order::entries_changed() {
  stamp_ = next_stamp();
}

// The first call walks all entries to make the map; insert_at, put and remove then keep it up to
// date. A record the order does not hold gives npos.
std::size_t Order::position_of(std::uint32_t recno) const {
  if (!positions_.made()) positions_.make(count_, [this](std::size_t p) { return recno_at(p); });
  return positions_.at(recno);
}

// Spares making the map for the first few lookups: while it is not made, a binary search by key
// and record number is tried. Once kSearchesBeforeMap is passed the map is made after all. The key
// is a help only; a wrong one still ends in the right position through the map.
std::size_t Order::position_of(std::uint32_t recno, const char* key) const {
  if (positions_.made() || ++searches_ > kSearchesBeforeMap) return position_of(recno);
  const auto k = static_cast<std::size_t>(shape_.length);
  std::size_t lo = 0;
  std::size_t hi = count_;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const int c = std::memcmp(key_at(mid), key, k);
    // Equal keys are told apart by record number, which works while equals stand in record order.
    // put adds at the end of the equals, so B may hold records 3, 7, 2; a search for 2 then stops
    // at 3, and the check below sends it to the map.
    if (c < 0 || (c == 0 && recno_at(mid) < recno))
      lo = mid + 1;
    else
      hi = mid;
  }
  // A record held under another key, or out of record order among its
  // equals after a key change: the map knows.
  if (lo < count_ && recno_at(lo) == recno && std::memcmp(key_at(lo), key, k) == 0) return lo;
  return position_of(recno);
}

// ---- Maintenance -----------------------------------------------------------

std::size_t Order::upper_bound(const char* key) const {
  const std::size_t k = static_cast<std::size_t>(shape_.length);
  // An appended record's key is usually the greatest.
  if (count_ == 0 || std::memcmp(key_at(count_ - 1), key, k) <= 0) return count_;
  std::size_t lo = 0;
  // The last key is already known to be greater than `key`, so it can be the upper bound itself
  // and need not be searched.
  std::size_t hi = count_ - 1;
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (std::memcmp(key_at(mid), key, k) <= 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// An entry is the key's bytes followed by the record number in four little-endian bytes. Space for
// it is opened at `pos`, moving all later entries up by one stride; the caller must choose a `pos`
// that keeps the keys ascending.
void Order::insert_at(std::size_t pos, std::uint32_t recno, const char* key) {
  const std::size_t k = static_cast<std::size_t>(shape_.length);
  auto at =
      entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(pos * stride_), stride_, 0);
  std::memcpy(&*at, key, k);
  put_le32(&*at + k, recno);
  ++count_;
  entries_changed();
  if (positions_.made())
    positions_.changed_at(
        pos, count_, [this](std::size_t p) { return recno_at(p); }, 0, recno);
}

// Gives a record its new key by taking out the old entry and inserting another behind any equal
// keys. The same key again changes nothing and leaves the file unmarked. The status is that of
// marking the file: the entries in memory change even when that write fails.
OrderStatus Order::put(std::uint32_t recno, const char* key) {
  assert(recno >= 1 && key != nullptr);
  const std::size_t k = static_cast<std::size_t>(shape_.length);
  std::size_t pos = position_of(recno);
  if (pos != npos && std::memcmp(key_at(pos), key, k) == 0) return {};
  // The file is marked before the entries change, so a run that ends in between leaves a file that
  // does not pass for a finished one.
  OrderStatus st = mark_changed();
  if (pos != npos) {
    auto at = entries_.begin() + static_cast<std::ptrdiff_t>(pos * stride_);
    entries_.erase(at, at + static_cast<std::ptrdiff_t>(stride_));
    --count_;
    entries_changed();
    // No test whether the map is made, as insert_at needs one: position_of(recno) above has made
    // it.
    positions_.changed_at(
        pos, count_, [this](std::size_t p) { return recno_at(p); }, recno, 0);
  }
  // Searched after the removal, so the position counts without the old entry. With A1 B2 C3,
  // giving record 1 the key C leaves B2 C3, the bound is 2, and the result is B2 C3 C1.
  std::size_t q = upper_bound(key);
  // The bound lies just behind the last equal key, so one look at q - 1 tells whether the key is
  // held. If so, the record stays out of the unique order.
  if (unique_ && q > 0 && std::memcmp(key_at(q - 1), key, k) == 0) return st;
  insert_at(q, recno, key);
  return st;
}

// A record that is not held, such as one left out of a unique order, is no error and leaves the
// file unmarked.
OrderStatus Order::remove(std::uint32_t recno) {
  std::size_t pos = position_of(recno);
  if (pos == npos) return {};
  OrderStatus st = mark_changed();
  auto at = entries_.begin() + static_cast<std::ptrdiff_t>(pos * stride_);
  entries_.erase(at, at + static_cast<std::ptrdiff_t>(stride_));
  --count_;
  entries_changed();
  positions_.changed_at(
      pos, count_, [this](std::size_t p) { return recno_at(p); }, recno, 0);
  return st;
}

// ---- Writing ---------------------------------------------------------------

OrderHeader Order::header(std::uint8_t state, bool poll) const {
  OrderHeader h;
  h.shape = shape_;
  h.key_text = key_text_;
  h.unique = unique_;
  h.count = static_cast<std::uint32_t>(count_);
  h.state = state;
  // The checksum runs over all entries, so it is taken only for state 0, the finished file. The
  // mark written at a first change has state 1 and goes without it.
  if (state == 0) h.entries_checksum = order_checksum(entries_.data(), count_ * stride_, poll);
  return h;
}

// Only the first change after a write touches the file; later ones return at once, even if that
// first mark could not be written. Clearing header_written_ also keeps reattach from taking the
// file on disk for this order's contents.
OrderStatus Order::mark_changed() {
  if (changed_) return {};
  changed_ = true;
  header_written_ = false;
  if (!file_.is_open()) return {};
  unsigned char head[kOrderHeaderSize];
  encode_order_header(header(1, false), head);
  int err = 0;
  if (file_.write_at(head, sizeof head, 0, err) != static_cast<long>(sizeof head)) {
    return status(OrderStatus::Write, err);
  }
  return {};
}

// Writes the whole order, not just what changed. Without a file it does nothing and reports
// success, which lets a builder finish an order that lives in memory only. A failure on the way
// leaves changed_ as it was.
OrderStatus Order::write_file(bool poll) {
  if (!file_.is_open()) return {};
  const std::size_t bytes = count_ * stride_;
  OrderHeader h = header(0, poll);
  int err = 0;
  // Entries first and the header last: until the header is written the file
  // is either empty (new) or marked as changed, never valid with stale keys.
  for (std::size_t done = 0; done < bytes;) {
    std::size_t block = std::min(kIoBlock, bytes - done);
    long w = file_.write_at(entries_.data() + done, block, kOrderHeaderSize + done, err);
    if (w != static_cast<long>(block)) return status(OrderStatus::Write, err ? err : ENOSPC);
    done += block;
    if (poll) poll_work(block_units(block));
  }
  // Cuts off what a longer earlier state left behind, since the size must agree with the count in
  // the header. With a stride of 14, going from 100 entries to 90 drops 140 bytes.
  if (int terr = file_.truncate(kOrderHeaderSize + bytes)) return status(OrderStatus::Write, terr);
  unsigned char head[kOrderHeaderSize];
  encode_order_header(h, head);
  if (file_.write_at(head, sizeof head, 0, err) != static_cast<long>(sizeof head)) {
    return status(OrderStatus::Write, err ? err : ENOSPC);
  }
  // The header is kept as written, so that reattach can compare it with the one on disk.
  std::memcpy(written_header_, head, sizeof head);
  header_written_ = true;
  changed_ = false;
  return {};
}

OrderStatus Order::write() {
  return write_file(true);
}

OrderStatus Order::close() {
  OrderStatus st;
  if (changed_) st = write_file(true);
  // Cleared even after a failed write, so the destructor does not try again; the caller learns of
  // the failure from the status.
  changed_ = false;
  if (!file_.is_open()) return st;
  int ferr = file_.flush();
  int cerr = file_.close();
  // The first failure counts: an error of the write is not replaced by one of the flush or the
  // close.
  if (st.ok() && (ferr || cerr)) st = status(OrderStatus::Write, ferr ? ferr : cerr);
  return st;
}

// Joins an order still held in memory to its file again without reading the entries in. A file
// proved to be the one written is taken as it is; any other is rewritten when `recreate` is set
// and refused when it is not.
OrderStatus Order::reattach(const std::string& path, const NotedIdentity& known, Access access,
                            Lock lock, bool recreate, bool& rewritten) {
  rewritten = false;
  if (file_.is_open()) file_.close();
  changed_ = false;
  int err = recreate ? file_.create(path, lock, /*keep=*/true) : file_.open(path, access, lock);
  if (err != 0) return status(recreate ? OrderStatus::Create : OrderStatus::Open, err);
  // The file is what this order wrote when its identity proves it, else
  // when its bytes are those written.
  const FileIdentity now = file_.identity();
  int same = 0;
  // An order changed since its last write has header_written_ false, so `same` stays 0 for it. The
  // byte comparison runs only for the same file whose identity alone does not prove it unchanged.
  if (header_written_ && known.file.known() && now == known.file)
    same = known.proves_unchanged(now) ? 1 : holds_what_was_written(file_, err);
  // With `recreate` an unreadable file is no obstacle, since it is written anew below.
  if (same < 0 && !recreate) {
    file_.close();
    return status(err != 0 ? OrderStatus::Read : OrderStatus::Truncated, err);
  }
  if (same == 1) return {};
  if (!recreate) {
    file_.close();
    return status(OrderStatus::NotValid, 0, "not the file written");
  }
  rewritten = true;
  return write_file(true);
}

// Answers 1 for the same contents, 0 for different ones and -1 when the file could not be read,
// with err 0 for a short read. The cheap tests of size and header come before the entries are
// read.
int Order::holds_what_was_written(OsFile& f, int& err) const {
  if (!header_written_) return 0;
  const std::size_t bytes = count_ * stride_;
  err = 0;
  std::int64_t size = f.size(err);
  if (size < 0) return -1;
  if (size != static_cast<std::int64_t>(kOrderHeaderSize + bytes)) return 0;
  unsigned char head[kOrderHeaderSize];
  long r = f.read_at(head, sizeof head, 0, err);
  if (r != static_cast<long>(sizeof head)) return -1;  // err 0: short
  if (std::memcmp(head, written_header_, sizeof head) != 0) return 0;
  std::vector<unsigned char> block(std::min(kIoBlock, bytes));
  for (std::size_t done = 0; done < bytes;) {
    std::size_t n = std::min(kIoBlock, bytes - done);
    r = f.read_at(block.data(), n, kOrderHeaderSize + done, err);
    if (r != static_cast<long>(n)) return -1;  // err 0: short
    if (std::memcmp(block.data(), entries_.data() + done, n) != 0) return 0;
    done += n;
    poll_work(block_units(n));
  }
  return 1;
}

std::vector<unsigned char> Order::encode() const {
  std::vector<unsigned char> image(kOrderHeaderSize + count_ * stride_);
  encode_order_header(header(0, true), image.data());
  // An order without entries may have a null data pointer, which memcpy must not be given even for
  // 0 bytes.
  if (count_ > 0) std::memcpy(image.data() + kOrderHeaderSize, entries_.data(), count_ * stride_);
  return image;
}

// ---- Building --------------------------------------------------------------

OrderStatus OrderBuilder::begin(const KeyShape& shape, std::string key_text, bool unique,
                                std::uint32_t expected) {
  // Starts from an empty order, whatever an earlier build left. When the shape or key text is
  // refused, the stride is not set and add must not be called.
  order_ = Order();
  count_ = 0;
  used_ = 0;
  if (shape.type != KeyType::Character && shape.type != KeyType::Numeric &&
      shape.type != KeyType::Date && shape.type != KeyType::Logical) {
    return status(OrderStatus::KeyType);
  }
  if (!key_shape_possible(shape)) return status(OrderStatus::KeyWidth);
  if (!plausible_key_text(key_text)) return status(OrderStatus::KeyText);
  order_.shape_ = shape;
  order_.key_text_ = std::move(key_text);
  order_.unique_ = unique;
  // The key plus four bytes for the record number: a key of 10 gives a stride of 14.
  order_.stride_ = static_cast<std::size_t>(shape.length) + 4;
  order_.entries_.reserve(static_cast<std::size_t>(expected) * order_.stride_);
  return {};
}

void OrderBuilder::reserve(std::uint32_t expected) {
  order_.entries_.reserve(static_cast<std::size_t>(expected) * order_.stride_);
}

// Optional, and called after begin, which replaces the order and its file. Until finish writes the
// entries, the file stays empty.
OrderStatus OrderBuilder::create_file(const std::string& path, Lock lock) {
  if (int err = order_.file_.create(path, lock)) return status(OrderStatus::Create, err);
  return {};
}

// The nth call gives the key of record n, so it must be called once for each record, in record
// order from 1, with no record left out.
void OrderBuilder::add(const char* key) {
  assert(order_.stride_ > 4 && key != nullptr);
  if (count_ == 0xFFFFFFFFu) return;  // no record number is left to give it
  const std::size_t stride = order_.stride_;
  EntryBytes& e = order_.entries_;
  // The buffer is resized ahead of use and used_ tells how much of it is filled. It grows to its
  // reserved capacity, at least 4096 entries, or to double its size, so most calls only copy.
  if (used_ + stride > e.size())
    e.resize(std::max(e.capacity(), std::max(2 * e.size(), stride * 4096)));
  std::memcpy(e.data() + used_, key, stride - 4);
  put_le32(e.data() + used_ + stride - 4, ++count_);
  used_ += stride;
  poll_tick();
}

OrderStatus OrderBuilder::finish(Order& out) {
  Order& o = order_;
  // Cuts off the unused part of the buffer before sorting, so that only real entries take part.
  o.entries_.resize(used_);
  o.count_ = count_;
  sort_entries(o.entries_.data(), o.count_, o.shape_.length);
  if (o.unique_ && o.count_ > 1) {
    // Keep the first record of each key: the lowest record number.
    const std::size_t k = static_cast<std::size_t>(o.shape_.length);
    unsigned char* base = o.entries_.data();
    std::size_t kept = 1;
    for (std::size_t i = 1; i < o.count_; ++i) {
      const unsigned char* e = base + i * o.stride_;
      // Each entry is compared with the last one kept. A1 A4 B2 B3 keeps A1, skips A4, copies B2
      // into slot 1 and skips B3, leaving A1 B2.
      if (std::memcmp(base + (kept - 1) * o.stride_, e, k) == 0) continue;
      if (kept != i) std::memcpy(base + kept * o.stride_, e, o.stride_);
      ++kept;
    }
    o.count_ = kept;
    o.entries_.resize(kept * o.stride_);
  }
  // The entries were filled in directly and not through entries_changed, so the stamp is renewed
  // here.
  o.stamp_ = next_stamp();
  OrderStatus st = o.write_file(true);
  count_ = 0;
  used_ = 0;
  // The order is handed over even when writing its file failed, so the caller must look at the
  // status. The builder is left empty for the next begin.
  out = std::move(o);
  o = Order();
  return st;
}

}  // namespace tavix
