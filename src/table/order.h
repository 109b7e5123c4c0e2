// An index order: the keys of a table's records in key order, and its file.
//
// An Order holds one index file as a flat sorted array of entries (a fixed-
// length key text and a record number), key order first and, among equal keys,
// the order in which they were put there: record-number order when the order
// is built, after the keys equal to it for every key put in later (an appended
// record, the highest record number, so lands in record-number order).
//
// It knows nothing of work areas or tables: the caller evaluates keys, turns
// them into key texts (keys.h), and walks positions 0 .. size() - 1 (next is
// pos + 1, previous pos - 1, first 0, last size() - 1). Failures come back as
// an OrderStatus for the caller to raise.
//
// Files: an order made by OrderBuilder or opened by Order::open holds its
// file open with the lock asked for (exclusive by default) until close().
// Changes (put, remove) are made in memory; the first change after a write
// marks the file on disk as having changes not written back, and close() (or
// write()) writes the whole file again. A file left marked (the program died
// between change and close) is refused on reopening instead of giving stale
// keys. The destructor writes unsaved changes too, as a last resort that
// cannot report failure: call close().
//
// Floor 2 (table store).
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/endian.h"
#include "core/fileio.h"
#include "core/stamp.h"
#include "table/keys.h"
#include "table/order_file.h"
#include "table/order_sort.h"
#include "table/positions.h"

namespace tavix {

struct OrderStatus {
  enum Code {
    Ok,
    KeyType,    // the key's value has a type no order holds: "Data type error" 33/1026
    KeyWidth,   // key length 0 (or beyond 256): "Data width error" 34/1026
    KeyText,    // the key text is no field name (such a file could not be reopened)
    Create,     // os_error: the file cannot be created: "Create error" 20/1006
    Open,       // os_error: the file cannot be opened: "Open error" 21/1003
    Read,       // os_error: reading the file failed
    Write,      // os_error: writing the file failed: "Write error" 24
    NotValid,   // message: not a valid index: "Corruption detected" 32/1012
    Truncated,  // a read gave fewer bytes than the file holds: "Corruption detected"
  };
  Code code = Ok;
  int os_error = 0;     // errno, for Create, Open, Read and Write
  std::string message;  // for NotValid: what does not hold together

  bool ok() const { return code == Ok; }
};

class Order {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  struct SeekResult {
    std::size_t pos;  // first key >= the search key over the compared length; size() if none
    bool found;       // that key's compared bytes equal the search key
  };

  Order() = default;
  ~Order();
  Order(Order&& o) noexcept;
  Order& operator=(Order&& o) noexcept;
  Order(const Order&) = delete;
  Order& operator=(const Order&) = delete;

  // What is not said to require something below requires nothing.

  // Reopens an index file, validating all of it against a table of `lastrec`
  // records. Open (missing, locked: errno), Read, or NotValid with the fault.
  static OrderStatus open(const std::string& path, std::uint32_t lastrec, Order& out,
                          Access access = Access::ReadWrite, Lock lock = Lock::Exclusive);
  // The same checks on a file image in memory; the order has no file.
  static OrderStatus decode(const unsigned char* data, std::size_t size, std::uint32_t lastrec,
                            Order& out);

  const KeyShape& shape() const { return shape_; }
  KeyType key_type() const { return shape_.type; }
  int key_length() const { return shape_.length; }
  int decimals() const { return shape_.decimals; }
  // The key text as stored: a field name for the caller to resolve.
  const std::string& key_text() const { return key_text_; }
  bool unique() const { return unique_; }
  // The file's path; empty for an order without file.
  const std::string& path() const { return file_.path(); }

  std::size_t size() const { return count_; }
  // Names the order's keys as they stand (core/stamp.h): renewed whenever
  // they change; an order handed on whole keeps it.
  std::uint64_t stamp() const { return stamp_; }
  bool empty() const { return count_ == 0; }
  // Requires: pos < size().
  std::uint32_t recno_at(std::size_t pos) const {
    assert(pos < count_);
    return get_le32(entries_.data() + pos * stride_ + static_cast<std::size_t>(shape_.length));
  }
  // key_length() bytes.
  // Requires: pos < size().
  const char* key_at(std::size_t pos) const {
    assert(pos < count_);
    return reinterpret_cast<const char*>(entries_.data() + pos * stride_);
  }

  // Finds the first key that is >= search[0 .. compared) over its first
  // `compared` bytes (0 <= compared <= key_length()). Remembers where it
  // landed: a following seek for the same or a larger key starts from there
  // (the common pattern of seeking keys in ascending order).
  // Requires: compared <= key_length() (a negative one compares nothing).
  SeekResult seek(const char* search, int compared) const;
  // True when the key at `pos` (< size()) begins with search[0 .. compared):
  // after the filter skip of a seek, whether the record reached still has
  // the key sought.
  // Requires: compared <= key_length().
  bool matches(std::size_t pos, const char* search, int compared) const;

  // Position of record `recno`'s key, npos when the order does not hold it
  // (the record-to-position map, positions.h).
  std::size_t position_of(std::uint32_t recno) const;
  // The same answer for record `recno` whose key is `key` (key_length()
  // bytes), found without the map while it has not been made: a binary
  // search for the pair (equal keys are in record order), checked; a record
  // not where the search looks, or more than kSearchesBeforeMap searches,
  // and the map is made after all. A walk that stands on a record by DBGOTO
  // and steps asks once a window; a record-to-position map of a large order
  // is as large as a prefix column.
  std::size_t position_of(std::uint32_t recno, const char* key) const;
  static constexpr std::uint32_t kSearchesBeforeMap = 4096;
  bool has_position_map() const { return positions_.made(); }

  // Key maintenance after a record (`recno` >= 1) was written back or
  // appended: removes the record's old key, if held and different, and
  // inserts `key` after the keys equal to it. An unchanged key changes
  // nothing, so it may be called on every write-back. A unique order takes a key
  // only when no equal key is held. Fails only with Write, when marking the
  // file as changed fails (the change is made in memory all the same).
  // Requires: recno >= 1; key holds key_length() bytes.
  OrderStatus put(std::uint32_t recno, const char* key);
  // Record `recno` is held with exactly this key: a put would change nothing.
  // Requires: key holds key_length() bytes.
  bool holds(std::uint32_t recno, const char* key) const {
    const std::size_t pos = position_of(recno);
    return pos != npos &&
           std::memcmp(key_at(pos), key, static_cast<std::size_t>(shape_.length)) == 0;
  }
  // Removes record `recno`'s key, if held.
  OrderStatus remove(std::uint32_t recno);

  // True while changes have not been written to the file.
  bool changed() const { return changed_; }
  // Writes the whole file now (also when unchanged). Ok without a file.
  OrderStatus write();
  // Writes unsaved changes, flushes and closes the file; the order stays
  // usable in memory, without file.
  OrderStatus close();

  // Takes `path` as the file of this order again (an order kept in memory
  // from an earlier build). The file is still what this order wrote when
  // the identity noted then proves it unchanged (fileio.h), or, with the
  // same identity but too soon for its times to prove anything, when it
  // holds exactly the bytes written (read and compared). `recreate`, as
  // index creation does: the file is created, or opened keeping its bytes,
  // and written afresh unless it is still what was written; Create or Write
  // on failure, `rewritten` tells whether it was written. Without
  // `recreate`, as reopening does: the file is opened; NotValid when it is
  // not what was written, Open or Read on failure, Truncated when the file
  // gave fewer bytes than it holds.
  OrderStatus reattach(const std::string& path, const NotedIdentity& known, Access access,
                       Lock lock, bool recreate, bool& rewritten);
  // Writes the whole file afresh (after reattach failed to read it).
  OrderStatus rewrite() { return write_file(true); }
  NotedIdentity noted_file_identity() const { return file_.noted_identity(); }

  // The whole file image as write() would write it.
  std::vector<unsigned char> encode() const;

 private:
  friend class OrderBuilder;

  OrderHeader header(std::uint8_t state, bool poll) const;
  OrderStatus write_file(bool poll);
  OrderStatus mark_changed();
  std::size_t upper_bound(const char* key) const;
  void insert_at(std::size_t pos, std::uint32_t recno, const char* key);
  void entries_changed();

  KeyShape shape_;
  std::string key_text_;
  bool unique_ = false;
  std::size_t stride_ = 4;
  std::size_t count_ = 0;
  EntryBytes entries_;  // count_ * stride_ bytes, the file's layout
  std::uint64_t stamp_ = next_stamp();

  mutable PositionMap positions_;       // made at the first position_of
  mutable std::uint32_t searches_ = 0;  // positions found without the map
  // Where the last seek landed: where the next one starts looking. Any
  // value gives the same answers (each is bracketed by comparisons; debug
  // builds check every seek against a plain binary search).
  mutable std::size_t hint_ = 0;
  SeekResult seek_from_hint(const char* search, int compared) const;

  // 1: the file holds what this order wrote; 0: it does not; -1: reading
  // it failed (errno in err).
  int holds_what_was_written(OsFile& f, int& err) const;

  OsFile file_;
  bool changed_ = false;
  // The header last written whole, while the entries are still those.
  unsigned char written_header_[kOrderHeaderSize] = {};
  bool header_written_ = false;
};

// Builds an order from the keys of records 1 .. N given in record order:
//
//   OrderBuilder b;
//   if (!(st = b.begin(shape, "nr", false, lastrec)).ok()) ...   // KeyType/KeyWidth/KeyText
//   while (!(st = b.create_file("nr.ntx")).ok()) ...             // Create: raise, maybe retry
//   for each record in record order: b.add(key_text_of_record);
//   st = b.finish(order);                                        // Write on failure
//
// create_file is optional (without it the order has no file). The builder
// ticks the keyboard poll; a cancel key may end the run inside add or finish.
class OrderBuilder {
 public:
  // `expected` records reserve their memory at once (0: grow as needed).
  OrderStatus begin(const KeyShape& shape, std::string key_text, bool unique,
                    std::uint32_t expected = 0);
  // Room for `expected` records' keys, asked for at once.
  void reserve(std::uint32_t expected);
  // Creates the file, or empties an existing one, read-write, locked as asked.
  OrderStatus create_file(const std::string& path, Lock lock = Lock::Exclusive);
  // The key text (key length bytes) of record count() + 1.
  // Requires: begin() succeeded.
  void add(const char* key);
  std::uint32_t count() const { return count_; }
  // Sorts the keys, writes the file (if created) and hands over the order.
  // The builder is empty afterwards.
  OrderStatus finish(Order& out);

 private:
  Order order_;
  std::uint32_t count_ = 0;
  std::size_t used_ = 0;
};

}  // namespace tavix
