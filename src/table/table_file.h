// The file of one open table: its header, its field descriptors, and its
// records as bytes in their places.
//
// Floor 2 (table store), beneath the table (dbf.h), which holds the record
// pointer, the values and the records held in memory; this part knows
// nothing of those. It opens and creates the file (every accepted variant
// of the version byte; a memo file beside it), reads and writes whole
// records by number, rewrites the header, packs and closes.
//
// Invariant: the file holds settled() whole records, the end-of-file mark
// right after the last, and a header that counts them. That holds after
// create and after every header rewrite (debug builds check it there), and
// is taken as so at open, where the count is what the file's size gives
// (an input's header may be stale). In between, records are appended
// behind the mark and changed in place, so records 1 .. on_disk() are in the
// file. A write or cut that fails marks the file failed: nothing more is
// written to it, and close() puts it back together (settle) as the records
// it last held whole. Every failure raises its run-time error (subsystem
// "DBFNTX") through the error hand-over.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/fileio.h"
#include "table/field.h"
#include "table/memo.h"

namespace tavix {

class TableFile {
 public:
  // The limits of the file format.
  static constexpr int kMaxFields = 2046;
  static constexpr int kMaxRecordLength = 65535;
  // The header counts records in 32 bits, and record count + 1 is the
  // phantom's number: a table holds at most this many.
  static constexpr std::uint32_t kMaxRecords = 0xFFFFFFFE;

  // Why an open failed; gencode 0 means it did not. `file` names the file
  // that failed when it is not the table's own (its memo file).
  struct Fault {
    int gencode = 0;
    int subcode = 0;
    int err = 0;
    bool can_retry = true;
    std::string file;
  };
  // Opens `file` (with extension), exclusive and read-write unless asked
  // otherwise: the header, the descriptors (fields()), the record count
  // from the file's size (on_disk()), the memo file.
  Fault open(const std::string& file, bool shared, bool read_only);
  // Creates `file` (created or emptied) holding `fields` (offsets set, the
  // structure checked by the caller): the header, the descriptors and the
  // end-of-file mark. Returns 0 or the errno of the create; `failed` names
  // the file that failed. A header that cannot be written is a Write error
  // and leaves no file behind.
  int create(const std::string& file, const std::vector<Field>& fields, std::string& failed);

  const std::string& path() const { return file_.path(); }
  bool shared() const { return shared_; }
  bool read_only() const { return read_only_; }
  // The alternate layout: field flags honoured, system fields present.
  bool alternate() const { return alternate_; }
  // Every field of the record, in order (system fields included).
  const std::vector<Field>& fields() const { return all_; }
  std::uint32_t header_length() const { return hl_; }
  std::uint32_t record_length() const { return rl_; }
  MemoFile* memo() const { return memo_.get(); }
  FileIdentity identity() const { return file_.identity(); }
  NotedIdentity noted_identity() const { return file_.noted_identity(); }

  // Records that exist in the file; what the table appended moves it on.
  std::uint32_t on_disk() const { return on_disk_; }
  void appended_up_to(std::uint32_t n) { on_disk_ = n; }
  // A write or cut failed: nothing more is written.
  bool failed() const { return failed_; }
  // The same for a failure the table met while writing (memory ran out).
  void mark_failed() { failed_ = true; }

  // Reads records first .. first + n - 1 whole, in pieces with a keyboard
  // poll between two; a short read is a Read error.
  void read_records(unsigned char* to, std::uint32_t first, std::uint32_t n);
  // Reads up to n records from `first`; returns how many came whole, at
  // least `needed` (a Read error when not).
  std::uint32_t read_window(unsigned char* to, std::uint32_t first, std::uint32_t n,
                            std::uint32_t needed);
  // Writes `bytes` of whole records from record `first` on.
  void write_records(const unsigned char* from, std::size_t bytes, std::uint32_t first);
  [[noreturn]] void read_failed(int err);

  // The header afresh: the end-of-file mark after record `count`, the file
  // cut right behind it where it is longer, the date and the count. For a
  // shared table, the count the file's size gives and no mark.
  void rewrite_header(std::uint32_t count);
  // Moves the live records of 1 .. count to the front, in order; returns
  // how many there are. The file is then settled on them once its header
  // is rewritten (and by close(), should that fail).
  std::uint32_t pack(std::uint32_t count);
  // Everything written is complete (a Write error when not).
  void flush();
  // Puts a failed file back together, closes it and its memo file.
  void close();

 private:
  void write_fully(const void* p, std::size_t n, std::uint64_t at);
  void cut_fully(std::uint64_t length);
  void settle();
  unsigned char version_to_write() const;
  std::uint64_t offset_of(std::uint32_t k) const { return hl_ + std::uint64_t{k - 1} * rl_; }
  // The invariant at a settled moment, for debug builds.
  bool holds_settled() const;

  OsFile file_;
  std::unique_ptr<MemoFile> memo_;
  bool shared_ = false;
  bool read_only_ = false;
  bool alternate_ = false;
  bool failed_ = false;
  unsigned char header_[32] = {};  // as last written (or read)
  std::uint32_t hl_ = 0;
  std::uint32_t rl_ = 1;
  std::vector<Field> all_;
  std::uint32_t on_disk_ = 0;
  // The records the file held whole, end-of-file mark after them, when it
  // was last known to (open, create, header rewrite; a pack's live records
  // once they are in front): what settle() keeps.
  std::uint32_t settled_ = 0;
};

// ".dbf" added to a file name without extension.
std::string table_file_name(std::string_view name);

}  // namespace tavix
