// One open table: the record pointer, the current record's values, and
// the records held in memory (the record window).
//
// Floor 2 (table store). A Table is one DBF file held open by a work area,
// over its file (table_file.h: header, descriptors, records by number). It
// gives the current record's fields as values. It knows nothing of work
// areas, orders, filters or relations: those stand above it and move it
// with go().
//
// Records are read lazily: go() only notes the record number; the bytes are
// fetched when a field is first used, through a read window of whole records
// that is large while the walk is sequential, so a pass over a table costs a
// handful of large reads. A table that keeps being read out of record order
// (walked in the key order of an index, positioned by a relation) and is not
// too large is held in memory whole after a few such jumps, so that random
// access costs no read per record. The current record's fields are decoded
// once each while the pointer stays (and the record does not change). A
// changed record stays in the record buffer (hot) until the pointer moves,
// the table is packed or closed.
// Written back, it goes into the read window when it lies there, and the
// window's changed records reach the file together (write-behind): before
// the window moves on, before the table is read from the file in another
// way (a scan, a pack), when its header is rewritten, when it closes, and
// before any file is opened or created (so whoever opens the file reads
// what was written). Appended records are gathered and written in blocks.
// The header is rewritten only when the record count changed.
//
// The record window's invariant (checked in debug builds as it changes):
//   - records win_first_ .. win_first_ + win_n_ - 1 are held, each as the
//     file holds it unless its dirty bit is set (a change not yet written);
//     every dirty bit lies in [dirty_lo_, dirty_hi_), and a table with any
//     is listed among the tables whose changes are behind;
//   - held whole (whole_): the window starts at record 1 and holds every
//     record the file has, win_n_ == on_disk;
//   - the appended records not yet written are wb_n_ whole records in wb_,
//     numbered on from the file's: wb_first_ == on_disk + 1;
//   - count_ == on_disk + wb_n_, one more while an appended record is hot.
// A write that failed ends the run and leaves the window as it was then.
//
// Every failure raises its run-time error (subsystem "DBFNTX") through the
// error hand-over; the outcomes that allow Retry try again, Default gives the
// failing result the interface names.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/fileio.h"
#include "core/stamp.h"
#include "core/symbol.h"
#include "core/value.h"
#include "table/field.h"
#include "table/order_sort.h"
#include "table/table_file.h"

namespace tavix {

class Table {
 public:
  // The limits of the file format.
  static constexpr int kMaxFields = TableFile::kMaxFields;
  static constexpr int kMaxRecordLength = TableFile::kMaxRecordLength;
  static constexpr std::uint32_t kMaxRecords = TableFile::kMaxRecords;

  // Opens `file` (the name as completed, with extension), exclusive and
  // read-write unless asked otherwise, and stands on record 1. Raises the
  // open, read and corruption errors; nullptr when the error was answered
  // with Default.
  static std::unique_ptr<Table> open(const std::string& file, bool shared, bool read_only);

  // Creates `file` (created or emptied) with `fields` (names already upper
  // case, at most 10 bytes, lengths as a create makes them); exclusive,
  // read-write, standing on the phantom record. `name_as_passed` names the
  // error when the structure is too large. nullptr after Default.
  static std::unique_ptr<Table> create(const std::string& file, const std::string& name_as_passed,
                                       std::vector<Field> fields);

  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // ---- The file and its structure ----
  const std::string& file_name() const { return file_.path(); }
  bool shared() const { return file_.shared(); }
  bool read_only() const { return file_.read_only(); }
  bool has_memo() const { return memo_ != nullptr; }
  // The fields users see, in order (system fields of the alternate layout hidden).
  const std::vector<Field>& fields() const { return fields_; }
  int field_count() const { return static_cast<int>(fields_.size()); }
  // True when every field of the record is visible (no hidden system fields).
  bool all_fields_visible() const { return fields_.size() == file_.fields().size(); }
  // The index of the field named by `s`, or -1: the slot map made at open.
  int slot(Symbol s) const { return s < slot_count_ ? slot_map_[s] : -1; }
  int find_field(std::string_view name) const;
  std::uint32_t header_length() const { return file_.header_length(); }
  std::uint32_t record_length() const { return rl_; }

  // ---- The record pointer ----
  std::uint32_t count() const { return count_; }
  // The current record number; count() + 1 on the phantom record.
  std::uint32_t recno() const { return cur_; }
  bool at_phantom() const { return cur_ > count_; }
  // Writes back a hot record, then makes k current (any k outside 1..count()
  // gives the phantom record). Nothing is read yet.
  [[gnu::always_inline]] void go(std::uint32_t k) {
    write_back();
    cur_ = (k >= 1 && k <= count_) ? k : count_ + 1;
    cur_ptr_ = nullptr;
    ++view_;
  }

  // ---- The current record ----
  // Its bytes (record_length() of them; the blank record on the phantom).
  const unsigned char* record() { return cur_ptr_ != nullptr ? cur_ptr_ : fetch_record(); }
  // The blank record's bytes.
  const unsigned char* blank_record() const { return blank_.data(); }
  // The stored bytes of field i.
  std::string_view raw(int i) {
    const Field& f = fields_[static_cast<size_t>(i)];
    return {reinterpret_cast<const char*>(record()) + f.offset, static_cast<size_t>(f.length)};
  }
  // The value of field i, decoded once per record: the reference stands
  // until the pointer moves or the record changes. Inlined: the analysis
  // reads fields in its innermost loops, and the call cost a quarter of a
  // read.
  [[gnu::always_inline]] const Value& get(int i) {
    Decoded& d = decoded_[static_cast<std::size_t>(i)];
    if (d.view != view_) decode(i, d);
    return d.value;
  }
  bool deleted() { return record()[0] == '*'; }
  // Field i is a C field whose value is its stored bytes (not a memo).
  bool plain_character(int i) const { return fields_[static_cast<std::size_t>(i)].type == 'C'; }

  // Stores v into field i of the current record (nothing on the phantom).
  // Reports a value that does not fit instead of raising.
  StoreResult put(int i, const Value& v);
  // put(), raising "Data type error" or "Data width error" (Default: the
  // field keeps its former content, or the asterisks).
  void store(int i, const Value& v);
  // Stores bytes into field i that a store of a value into it writes: those
  // of a character field of the same length (of any table), or those a
  // store left in field i of another record (nothing on the phantom).
  void put_field_bytes(int i, const unsigned char* bytes);
  // The same into record k (1 .. count()): straight into the records held
  // whole, to reach the file as a record written back does; elsewhere by
  // going to it (the current record moves there). No order is kept up.
  void put_field_bytes_at(std::uint32_t k, int i, const unsigned char* bytes);
  // While set, every store into a field of the current record notes the
  // field's index there (a set-level DBEVAL learns what its block assigns).
  void note_stores(std::vector<int>* into) { stores_noted_ = into; }
  // About `n` records are to be appended: a table that holds its records
  // whole makes room for them at once, while they fit, and stops holding
  // them whole when they will not.
  void expect_appends(std::uint32_t n);
  void set_deleted(bool flag);
  // A blank record becomes record count() + 1, current and hot.
  void append_blank();
  // The same with the bytes of another record of the same layout.
  void append_copy(const unsigned char* bytes);
  // The same for n records given one after another, each written back
  // before the next comes, as n appends and their write-backs leave the
  // table: the last one current, not hot.
  // Requires: n >= 1; bytes holds n records of record_length() bytes.
  void append_copies(const unsigned char* bytes, std::uint32_t n);

  // Never the same for two tables of a run.
  std::uint64_t id() const { return id_; }
  // Names what the records hold (core/stamp.h): renewed by every change of
  // the records. A table opened on a file that provably still holds what a
  // table of the run left in it takes that table's stamp.
  std::uint64_t stamp() const { return stamp_; }
  // The table file's identity now (fileio.h): what the file holds, when no
  // write is pending.
  FileIdentity identity() const { return file_.identity(); }
  // A changed record, appended records or changes of the write-behind are
  // not in the file yet.
  bool writes_pending() const { return hot_ || wb_n_ > 0 || dirty_hi_ > dirty_lo_; }
  // Holds every record in memory from now on when the table fits (at most
  // kWholeTableBytes): for a table about to be walked through, one read.
  void take_in();
  // Holds the records in memory no longer (a table created holds its
  // records whole while they fit): a table written from start to end and
  // not read back, such as an import's, then takes a block of appends in
  // memory, whatever its size. A record read later comes from the file.
  void release_records();
  // Moves whenever field i of any record may have changed, and for every
  // field when records are renumbered (a pack): what was worked out from
  // the bytes of some fields of existing records stands while their stamps
  // do (a filter's answers by record, visibility.h). Appended records are
  // new numbers and move nothing.
  std::uint64_t field_stamp(int i) const { return field_stamps_[static_cast<std::size_t>(i)]; }

  // The record buffer's state, for the orders' key maintenance.
  bool hot() const { return hot_; }
  bool appended() const { return hot_ && appended_; }
  // Writes a hot record.
  void write_back() {
    if (hot_) write_hot();
  }
  // Writes the header afresh (count, date, end-of-file mark). `hold`: a
  // table held whole goes on holding what was appended (not while closing).
  void rewrite_header(bool hold = true);
  // Removes the deleted records; stands on record 1 afterwards.
  void pack();
  // Writes back, rewrites the header when the count changed, flushes, closes.
  // A table whose file could not be written in full (a write or a cut
  // failed) is closed put back together: the records it last held whole,
  // the end-of-file mark after them, a header that counts them.
  void close();
  // Hands every record written back so far to the file (the write-behind).
  void write_through() { flush_dirty(); }
  bool is_open() const { return !closed_; }

  // Walks every record 1..count() in large sequential blocks, after writing
  // back; `fn` gets the record number and the bytes. The pointer stays.
  void scan(const std::function<void(std::uint32_t, const unsigned char*)>& fn);
  // The same walk, with each record made current while `fn` runs, so that
  // fields are read as usual (get, raw). The pointer is restored afterwards.
  void scan_current(const std::function<void(std::uint32_t)>& fn);

  // Where record k's bytes are held when the whole table is in memory,
  // else nullptr: a walk in key order asks for the records it comes to next
  // ahead of their use.
  const unsigned char* held_record(std::uint32_t k) const {
    return whole_ && k >= 1 && k <= win_n_ ? win_.data() + std::size_t{k - 1} * rl_ : nullptr;
  }
  // True once the whole table is held in memory.
  bool cached_whole() const { return whole_; }
  // The largest table held whole, in bytes of records: the patents of ten
  // million patents fit.
  static constexpr std::uint64_t kWholeTableBytes = std::uint64_t{1} << 28;
  // Tests make small tables too large to hold whole: the largest held from
  // now on (kWholeTableBytes until then), for tables opened or not.
  static void hold_whole_up_to(std::uint64_t bytes);

 private:
  Table();
  void finish_layout();
  void make_hot();
  void write_hot();
  [[gnu::noinline]] const unsigned char* fetch_record();
  [[gnu::noinline]] void fill_window(std::uint32_t k);
  // Reads every record in the file into the window: the table is held whole.
  void take_whole();
  // What the table leaves of its file when it closes, and takes over of
  // what another left when it opens (kept.h).
  void keep_records();
  void take_kept_records();
  // Reads records from the file, which must hold what was written.
  void read_records(unsigned char* to, std::uint32_t first, std::uint32_t n);
  template <class Fn>
  void for_each_block(Fn&& fn);
  void flush_appends(bool hold = true);
  // Stops holding the records whole (changed ones written first).
  void let_go_of_whole();
  void mark_dirty(std::uint32_t slot);
  // Raises the write error of a table whose header can count no more records.
  [[noreturn]] void refuse_full() const;
  void flush_dirty();
  void finish_close();
  // The record window's invariant (above); true in release builds.
  bool window_holds() const;
  struct Decoded {
    std::uint64_t view = 0;  // the view_ the value was decoded in
    Value value;
  };
  void decode(int i, Decoded& d);
  [[gnu::noinline]] void decode_slow(int i, Decoded& d);
  [[gnu::noinline]] void decode_fetching(int i, Decoded& d);
  [[gnu::always_inline]] void decode_value(int i, Value& out);
  [[gnu::noinline]] void decode_general(int i, Value& out);
  // How a visible field is read, made once at open: the common types go
  // straight from the bytes into their value slot (a C field of at most 16
  // bytes in place, without a call), the others (and memo references)
  // through the general decode.
  enum class Reading : std::uint8_t { Character, LongCharacter, Numeric, Logical, General };
  struct Reader {
    std::uint32_t offset = 0;
    std::uint16_t length = 0;
    std::uint8_t decimals = 0;
    Reading how = Reading::General;
  };
  std::vector<Reader> readers_;
  Value get_memo(const Field& f);
  StoreResult put_memo(const Field& f, const Value& v);

  TableFile file_;
  MemoFile* memo_ = nullptr;  // the file's, when the table has memo fields
  std::vector<int>* stores_noted_ = nullptr;
  FileIdentity opened_;  // the file's identity when it was opened
  std::uint64_t id_ = 0;
  bool written_ = false;  // a record was written back (changed or appended), or the table packed
  std::uint64_t stamp_ = 0;
  std::vector<std::uint64_t> field_stamps_;
  void note_change() {
    written_ = true;
    stamp_ = next_stamp();
  }
  void note_field_change(int i) { field_stamps_[static_cast<std::size_t>(i)] = next_stamp(); }
  bool closed_ = false;
  std::uint32_t rl_ = 1;       // the file's record length, for the reads of every field
  std::vector<Field> fields_;  // the visible ones
  std::vector<int> slots_;     // symbol -> index into fields_, or -1
  // The same map as a bare array: every read by name looks a field up.
  const int* slot_map_ = nullptr;
  std::uint32_t slot_count_ = 0;
  std::vector<unsigned char> blank_;

  std::uint32_t count_ = 0;  // records, including appended ones not yet written
  std::uint32_t cur_ = 1;
  const unsigned char* cur_ptr_ = nullptr;  // the current record's bytes once fetched
  // Grows whenever the current record or its bytes change: decoded values
  // of another view are decoded again.
  std::uint64_t view_ = 1;
  std::vector<Decoded> decoded_;

  std::vector<unsigned char> buf_;  // the hot record
  bool hot_ = false;
  bool appended_ = false;
  bool header_due_ = false;  // the header-rewrite flag

  // The record window (its invariant above).
  LargeArray<unsigned char> win_;  // the read window: records win_first_ ...
  std::uint32_t win_first_ = 0;
  std::uint32_t win_n_ = 0;
  bool whole_ = false;       // the window holds records 1 .. win_n_, all on disk
  std::uint32_t jumps_ = 0;  // reads of the window away from where it was
  // Window slots whose records were changed and are not yet in the file:
  // a bit per slot; every set bit lies in [dirty_lo_, dirty_hi_).
  std::vector<std::uint64_t> dirty_;
  std::uint32_t dirty_lo_ = 0;
  std::uint32_t dirty_hi_ = 0;
  std::vector<unsigned char> wb_;  // appended records not yet written: wb_first_ ...
  std::uint32_t wb_first_ = 0;
  std::uint32_t wb_n_ = 0;
};

}  // namespace tavix
