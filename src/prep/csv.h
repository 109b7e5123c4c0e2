// Reading the exports: CSV and TSV files, plain or gzip-compressed, record
// by record, with the line each record begins on.
//
// tavix-prep (floor 4, companion). Records are read as RFC 4180 readers take
// them (libcsv): fields in double quotes may hold the separator, quotes
// (doubled) and line ends; text after a closing quote belongs to the field
// up to the separator ("Smart" phone is Smart phone), and a quote inside a
// field that does not begin with one is a byte like any other (the 5");
// CR LF and LF both end a record; blank lines are
// skipped; a byte-order mark at the start is dropped. Blanks around a field
// are kept: they are its bytes. The separator is the one named, or the one
// the first line uses most (comma, tab, semicolon or bar).
//
// Memory stays bounded whatever the file's size: only the columns asked
// for are kept, a field may not grow past kMaxField bytes (an unclosed
// quote would otherwise swallow the rest of the file) and the header past
// kMaxColumns columns. Line numbers count LF bytes: a record that holds
// line ends inside quotes begins on the line named and ends further on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct csv_parser;  // libcsv's

namespace tavix::prep {

inline constexpr std::size_t kMaxField = std::size_t{8} << 20;
inline constexpr std::size_t kMaxColumns = 4096;

struct CsvRecord {
  std::uint64_t line = 0;          // the line it begins on (1 = the first)
  std::size_t fields = 0;          // how many fields it has
  std::vector<std::string> cells;  // the fields asked for (keep()), "" where missing
};

// The parser: bytes in, records out (to `emit`). `name` names the input in
// its errors (PrepError "name: line N: ...").
class CsvParser {
 public:
  using Emit = std::function<void(CsvRecord&)>;
  CsvParser(std::string name, char separator, Emit emit);
  ~CsvParser();
  CsvParser(const CsvParser&) = delete;
  CsvParser& operator=(const CsvParser&) = delete;

  // From the next record on, only the fields at these column positions are
  // kept, in this order (-1 or a position past a record's end: ""). Until
  // it is called, every field is kept (the header).
  void keep(const std::vector<int>& columns);
  // Feeds the next bytes of the input; returns how many it took: all of
  // them, but while every field is kept it stops after the line that ends
  // the first record (the header), and it leaves the first bytes of the
  // input while they may still be a byte-order mark.
  std::size_t feed(const char* p, std::size_t n);
  // The end of the input: the last record, if it has no line end.
  void finish();

 private:
  static void on_field(void* data, std::size_t n, void* self);
  static void on_record(int terminator, void* self);
  void feed_line(const char* p, std::size_t n);
  [[noreturn]] void fail(const std::string& what) const;

  std::string name_;
  Emit emit_;
  std::unique_ptr<::csv_parser> parser_;
  std::vector<int> slot_of_column_;  // column -> cell, -1: not kept
  bool keep_all_ = true;
  std::size_t kept_ = 0;
  CsvRecord record_;
  std::uint64_t line_ = 1;   // the line being fed
  std::uint64_t begun_ = 1;  // the line the open record began on
  std::uint64_t records_ended_ = 0;
  bool at_start_ = true;  // a byte-order mark may come
};

// The separator the first line uses most, outside quotes: ',', '\t', ';' or
// '|' (',' when it has none of them).
char sniff_separator(std::string_view first_line);

// A file, read record by record (pull).
class CsvFile {
 public:
  // Opens `path` (plain or gzip) and reads its header. `separator` 0: sniffed.
  // PrepError when it cannot be opened, is empty or has no header.
  CsvFile(std::string path, char separator = 0);
  ~CsvFile();
  CsvFile(const CsvFile&) = delete;
  CsvFile& operator=(const CsvFile&) = delete;

  const std::string& path() const { return path_; }
  char separator() const { return separator_; }
  const std::vector<std::string>& header() const { return header_; }
  // The position of the column named `name` in the header (exact, then
  // regardless of case), or -1.
  int column(std::string_view name) const;
  // Keeps only these columns of the records to come (CsvParser::keep).
  void keep(const std::vector<int>& columns);
  // The next record; false at the end of the file.
  bool next(CsvRecord& out);
  // How far through the file the reading is, 0 to 1 (by the bytes of the
  // file as stored, compressed or not).
  double progress() const;

 private:
  bool fill();
  std::string path_;
  char separator_ = ',';
  void* gz_ = nullptr;  // gzFile
  std::int64_t size_ = 0;
  std::unique_ptr<CsvParser> parser_;
  std::vector<std::string> header_;
  std::vector<CsvRecord> ready_;
  std::size_t next_ready_ = 0;
  std::vector<char> buf_;
  std::size_t at_ = 0;  // bytes of buf_ fed so far
  bool ended_ = false;
  std::uint64_t records_ = 0;
};

}  // namespace tavix::prep
