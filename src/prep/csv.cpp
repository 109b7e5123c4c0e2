// Reading the exports, record by record.
#include "prep/csv.h"

#include <csv.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "prep/prep_error.h"

namespace tavix::prep {
namespace {

// The parser's buffer may grow to hold one field of kMaxField bytes, no
// more: a larger request is refused, and the parse stops with CSV_ENOMEM.
void* bounded_realloc(void* p, std::size_t n) {
  if (n > kMaxField + 1024) return nullptr;
  return std::realloc(p, n);
}

// No byte is a blank to be trimmed: blanks are part of a field.
int no_space(unsigned char) {
  return 0;
}

constexpr unsigned char kBom[] = {0xEF, 0xBB, 0xBF};

// libcsv's strict mode stops at each quote that RFC 4180 does not place;
// feed_line() then goes on as RFC 4180 readers commonly do. The states it
// finds there are libcsv's own (csv.h does not name them), as they stand in
// its version 3.
static_assert(CSV_MAJOR == 3, "the states below are libcsv 3's");
constexpr int kRowNotBegun = 0;
constexpr int kFieldBegun = 2;
constexpr int kFieldMightHaveEnded = 3;  // a quote met inside a quoted field
constexpr unsigned char kOptions = CSV_STRICT | CSV_STRICT_FINI;

}  // namespace

CsvParser::CsvParser(std::string name, char separator, Emit emit)
    : name_(std::move(name)), emit_(std::move(emit)), parser_(std::make_unique<::csv_parser>()) {
  if (csv_init(parser_.get(), kOptions) != 0) throw PrepError(name_ + ": out of memory");
  csv_set_delim(parser_.get(), static_cast<unsigned char>(separator));
  csv_set_space_func(parser_.get(), no_space);
  csv_set_realloc_func(parser_.get(), bounded_realloc);
  // The buffer grows by this much at a time: by its default of 128 bytes a
  // long field would be copied over and over.
  csv_set_blk_size(parser_.get(), std::size_t{1} << 16);
}

CsvParser::~CsvParser() {
  csv_free(parser_.get());
}

void CsvParser::keep(const std::vector<int>& columns) {
  keep_all_ = false;
  kept_ = columns.size();
  slot_of_column_.clear();
  for (std::size_t slot = 0; slot < columns.size(); ++slot) {
    const int c = columns[slot];
    if (c < 0) continue;
    if (static_cast<std::size_t>(c) >= slot_of_column_.size())
      slot_of_column_.resize(static_cast<std::size_t>(c) + 1, -1);
    slot_of_column_[static_cast<std::size_t>(c)] = static_cast<int>(slot);
  }
  record_.cells.assign(kept_, std::string());
}

void CsvParser::fail(const std::string& what) const {
  throw PrepError(name_ + ": line " + std::to_string(begun_) + ": " + what);
}

void CsvParser::on_field(void* data, std::size_t n, void* self_p) {
  auto& self = *static_cast<CsvParser*>(self_p);
  const char* p = static_cast<const char*>(data);
  const std::size_t column = self.record_.fields++;
  if (self.keep_all_) {
    if (column >= kMaxColumns) self.fail("more than " + std::to_string(kMaxColumns) + " columns");
    self.record_.cells.emplace_back(p, n);
    return;
  }
  if (column < self.slot_of_column_.size()) {
    const int slot = self.slot_of_column_[column];
    if (slot >= 0) self.record_.cells[static_cast<std::size_t>(slot)].assign(p, n);
  }
}

void CsvParser::on_record(int, void* self_p) {
  auto& self = *static_cast<CsvParser*>(self_p);
  CsvRecord& r = self.record_;
  r.line = self.begun_;
  self.emit_(r);
  ++self.records_ended_;
  // The next record begins on this line at the earliest (after a lone CR).
  self.begun_ = self.line_;
  r.fields = 0;
  if (self.keep_all_)
    r.cells.clear();
  else
    for (std::string& c : r.cells) c.clear();
}

void CsvParser::feed_line(const char* p, std::size_t n) {
  ::csv_parser& c = *parser_;
  if (c.pstate == kRowNotBegun) begun_ = line_;
  std::size_t at = 0;
  for (;;) {
    at += csv_parse(&c, p + at, n - at, on_field, on_record, this);
    if (at == n) return;
    if (csv_error(&c) != CSV_EPARSE) break;
    if (c.pstate == kFieldMightHaveEnded && c.spaces == 0 && c.entry_pos > 0) {
      // Text after a closing quote ("Smart" phone): the field goes on
      // unquoted to the separator, without the quote (libcsv would go on
      // inside the quotes, swallowing separators and line ends).
      --c.entry_pos;
      c.quoted = 0;
      c.pstate = kFieldBegun;
      c.status = 0;
      continue;
    }
    if (c.pstate == kFieldBegun && c.quoted == 0) {
      // A quote inside a field that did not begin with one (the 5"): a byte
      // like any other, as libcsv takes it outside its strict mode.
      c.status = 0;
      csv_set_opts(&c, CSV_STRICT_FINI);
      const std::size_t one = csv_parse(&c, p + at, 1, on_field, on_record, this);
      csv_set_opts(&c, kOptions);
      at += one;
      if (one == 1) continue;
    }
    break;
  }
  if (csv_error(&c) == CSV_ENOMEM)
    fail("a field longer than " + std::to_string(kMaxField >> 20) +
         " MiB (is a quote never closed?)");
  fail(std::string("cannot be read: ") + csv_strerror(csv_error(parser_.get())));
}

std::size_t CsvParser::feed(const char* p, std::size_t n) {
  std::size_t at = 0;
  if (at_start_ && n > 0) {
    // A byte-order mark: UTF-8 is dropped, UTF-16 cannot be read. Too few
    // bytes to tell wait for more.
    const auto b0 = static_cast<unsigned char>(p[0]);
    if (n >= 2 && ((b0 == 0xFF && static_cast<unsigned char>(p[1]) == 0xFE) ||
                   (b0 == 0xFE && static_cast<unsigned char>(p[1]) == 0xFF)))
      throw PrepError(name_ + ": UTF-16 text; save it as UTF-8 (or plain ASCII) first");
    if (n < 3 && std::memcmp(p, kBom, n) == 0) return 0;
    if (n < 2 && (b0 == 0xFF || b0 == 0xFE)) return 0;
    if (n >= 3 && std::memcmp(p, kBom, 3) == 0) at = 3;
    at_start_ = false;
  }
  while (at < n) {
    const char* lf = static_cast<const char*>(std::memchr(p + at, '\n', n - at));
    const std::size_t end = lf != nullptr ? static_cast<std::size_t>(lf - p) + 1 : n;
    const std::uint64_t before = records_ended_;
    const bool header = keep_all_;
    feed_line(p + at, end - at);
    at = end;
    if (lf != nullptr) ++line_;
    // The header is handed over alone: the records after it wait for keep().
    if (header && records_ended_ != before) break;
  }
  return at;
}

void CsvParser::finish() {
  at_start_ = false;
  // A quoted field still open at the end fails here (strict mode).
  if (csv_fini(parser_.get(), on_field, on_record, this) != 0) {
    if (csv_error(parser_.get()) == CSV_EPARSE) fail("a quoted field is never closed");
    fail(std::string("cannot be read: ") + csv_strerror(csv_error(parser_.get())));
  }
}

char sniff_separator(std::string_view first_line) {
  const char candidates[] = {',', '\t', ';', '|'};
  std::size_t counts[4] = {};
  bool quoted = false;
  for (char c : first_line) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    for (int i = 0; i < 4; ++i)
      if (c == candidates[i]) ++counts[i];
  }
  int best = 0;
  for (int i = 1; i < 4; ++i)
    if (counts[i] > counts[best]) best = i;
  return candidates[best];
}

CsvFile::CsvFile(std::string path, char separator) : path_(std::move(path)) {
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0)
    throw PrepError(path_ + ": " + (errno == ENOENT ? "no such file" : std::strerror(errno)));
  if (S_ISDIR(st.st_mode)) throw PrepError(path_ + ": a directory, not a file");
  size_ = st.st_size;
  gzFile gz = gzopen(path_.c_str(), "rb");
  if (gz == nullptr) throw PrepError(path_ + ": cannot be opened: " + std::strerror(errno));
  gz_ = gz;
  try {
    gzbuffer(gz, 1 << 18);
    buf_.reserve(1 << 18);
    if (!fill()) throw PrepError(path_ + ": the file is empty");
    if (separator == 0) {
      std::string_view head(buf_.data(), buf_.size());
      separator = sniff_separator(head.substr(0, head.find('\n')));
    }
    separator_ = separator;
    parser_ = std::make_unique<CsvParser>(path_, separator_, [this](CsvRecord& r) {
      if (header_.empty() && records_ == 0) {
        header_ = r.cells;
        for (std::string& h : header_) {
          while (!h.empty() && (h.back() == ' ' || h.back() == '\r')) h.pop_back();
          std::size_t lead = 0;
          while (lead < h.size() && h[lead] == ' ') ++lead;
          h.erase(0, lead);
        }
      } else {
        ready_.push_back(r);
      }
      ++records_;
    });
    // The header: the first record.
    while (records_ == 0 && !ended_) {
      if (at_ == buf_.size()) {
        if (!fill()) {
          parser_->finish();
          ended_ = true;
        }
        continue;
      }
      const std::size_t took = parser_->feed(buf_.data() + at_, buf_.size() - at_);
      if (took == 0) {
        // Too few bytes to tell a byte-order mark: read on, keeping them.
        std::vector<char> rest(buf_.begin() + static_cast<std::ptrdiff_t>(at_), buf_.end());
        if (!fill()) {
          parser_->feed(rest.data(), rest.size());
          parser_->finish();
          ended_ = true;
          continue;
        }
        rest.insert(rest.end(), buf_.begin(), buf_.end());
        buf_.swap(rest);
        at_ = 0;
        continue;
      }
      at_ += took;
    }
    if (header_.empty()) throw PrepError(path_ + ": no header line");
    records_ = 0;
  } catch (...) {
    gzclose(gz);
    gz_ = nullptr;
    throw;
  }
}

CsvFile::~CsvFile() {
  if (gz_ != nullptr) gzclose(static_cast<gzFile>(gz_));
}

int CsvFile::column(std::string_view name) const {
  for (std::size_t i = 0; i < header_.size(); ++i)
    if (header_[i] == name) return static_cast<int>(i);
  for (std::size_t i = 0; i < header_.size(); ++i) {
    const std::string& h = header_[i];
    if (h.size() != name.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < h.size() && same; ++k)
      same = std::tolower(static_cast<unsigned char>(h[k])) ==
             std::tolower(static_cast<unsigned char>(name[k]));
    if (same) return static_cast<int>(i);
  }
  return -1;
}

bool CsvFile::fill() {
  buf_.resize(1 << 18);
  int got = gzread(static_cast<gzFile>(gz_), buf_.data(), static_cast<unsigned>(buf_.size()));
  if (got < 0) {
    int err = 0;
    const char* why = gzerror(static_cast<gzFile>(gz_), &err);
    throw PrepError(
        path_ + ": cannot be read: " + (err == Z_ERRNO ? std::strerror(errno) : std::string(why)));
  }
  // zlib gives what it could and no error when a compressed file is cut
  // short: it says so only by gzerror's Z_BUF_ERROR.
  int err = Z_OK;
  gzerror(static_cast<gzFile>(gz_), &err);
  if (err == Z_BUF_ERROR) throw PrepError(path_ + ": the compressed file ends early");
  buf_.resize(static_cast<std::size_t>(got));
  at_ = 0;
  return got > 0;
}

void CsvFile::keep(const std::vector<int>& columns) {
  parser_->keep(columns);
  // Records read with every field before this (after a lone CR in the
  // header's line) take the same shape.
  for (std::size_t k = next_ready_; k < ready_.size(); ++k) {
    CsvRecord& r = ready_[k];
    std::vector<std::string> cells(columns.size());
    for (std::size_t slot = 0; slot < columns.size(); ++slot) {
      const int c = columns[slot];
      if (c >= 0 && static_cast<std::size_t>(c) < r.cells.size())
        cells[slot] = std::move(r.cells[static_cast<std::size_t>(c)]);
    }
    r.cells = std::move(cells);
  }
}

bool CsvFile::next(CsvRecord& out) {
  while (next_ready_ >= ready_.size()) {
    ready_.clear();
    next_ready_ = 0;
    if (ended_) return false;
    if (at_ < buf_.size()) {
      at_ += parser_->feed(buf_.data() + at_, buf_.size() - at_);
    } else if (!fill()) {
      parser_->finish();
      ended_ = true;
    }
  }
  out = std::move(ready_[next_ready_++]);
  return true;
}

double CsvFile::progress() const {
  if (size_ <= 0 || gz_ == nullptr) return 0;
  const double at = static_cast<double>(gzoffset(static_cast<gzFile>(gz_)));
  return at >= static_cast<double>(size_) ? 1.0 : at / static_cast<double>(size_);
}

}  // namespace tavix::prep
