// The memo file beside a table: where memo-type fields keep their texts.
//
// Floor 2 (table store). Two block layouts are read and written: 512-byte
// blocks whose text ends at a 0x1A byte (".dbt"), and blocks of a size given
// in the file's header that begin with a type and a length (".fpt", the memo
// file of the alternate table layout). A field holds the number of the first
// block of its text; block 0 (no text) reads as an empty text. A changed memo
// is written to new blocks at the end of the file: the old ones are left
// unused, as the layouts intend.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/fileio.h"

namespace tavix {

class MemoFile {
 public:
  enum class Kind { Dbt, Fpt };

  // The memo file's name for a table file name: the extension replaced.
  static std::string name_for(const std::string& table_file, Kind kind);

  // Both return 0 or an errno.
  int open(const std::string& path, Access access, Lock lock, Kind kind);
  int create(const std::string& path, Kind kind);

  bool is_open() const { return file_.is_open(); }
  const std::string& path() const { return file_.path(); }
  Kind kind() const { return kind_; }

  // The text that begins at `block`. False with `err` set when the file
  // cannot be read; a block outside the file reads as an empty text.
  // Requires: is_open().
  bool read(std::uint32_t block, std::string& out, int& err);
  // Writes `text` to new blocks; `block` gets the first one (0 for an empty
  // text, which needs no block). False with `err` set on a failed write.
  // Requires: is_open().
  bool write(std::string_view text, std::uint32_t& block, int& err);

  int flush() { return file_.flush(); }
  int close() { return file_.is_open() ? file_.close() : 0; }

 private:
  int read_header();
  OsFile file_;
  Kind kind_ = Kind::Dbt;
  std::uint32_t block_size_ = 512;
  std::uint32_t next_free_ = 1;
};

}  // namespace tavix
