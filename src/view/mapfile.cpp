// The map-file reader: one window's classes of one level, as tavix wrote them.
#include "view/mapfile.h"

#include <charconv>
#include <cmath>

#include "view/files.h"
#include "view/viewerror.h"

namespace tavix::view {
namespace {

constexpr std::string_view kHeader = "id,label,x,y,normalized weight,cluster";

// Blanks, CR and the end-of-file mark that the copy into the map file can
// leave at the end of a line or of the file.
bool is_filler(char c) {
  return c == ' ' || c == '\r' || c == '\x1a' || c == '\t';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_filler(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_filler(s.back())) s.remove_suffix(1);
  return s;
}

// What a line could not be read as, for the message.
std::string shown_text(std::string_view s) {
  constexpr size_t kMax = 40;
  std::string out;
  for (char c : s.substr(0, kMax)) {
    auto b = static_cast<unsigned char>(c);
    out += b >= 32 && b < 127 ? c : '?';
  }
  if (s.size() > kMax) out += "...";
  return out;
}

class LineError {
 public:
  LineError(const std::string& shown, int line) : shown_(shown), line_(line) {}
  [[noreturn]] void fail(const std::string& what) const {
    throw ViewError(shown_ + ": line " + std::to_string(line_) + ": " + what);
  }

 private:
  const std::string& shown_;
  int line_;
};

std::int64_t whole_number(std::string_view field, const char* name, const LineError& err) {
  std::string_view t = trim(field);
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (!t.empty() && ec == std::errc() && end == t.data() + t.size()) return v;
  // A field with decimals writes "7.00": still a whole number.
  double d = 0;
  auto [dend, dec] = std::from_chars(t.data(), t.data() + t.size(), d);
  if (t.empty() || dec != std::errc() || dend != t.data() + t.size() || d != std::floor(d) ||
      std::fabs(d) > 1e15)
    err.fail(std::string(name) + " is not a whole number: '" + shown_text(field) + "'");
  return static_cast<std::int64_t>(d);
}

double number(std::string_view field, const char* name, const LineError& err) {
  std::string_view t = trim(field);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v))
    err.fail(std::string(name) + " is not a number: '" + shown_text(field) + "'");
  return v;
}

MapClass parse_line(std::string_view line, const LineError& err) {
  // The four numbers hold no commas, so the last four commas end the label.
  std::string_view rest = line;
  std::string_view tail[4];  // cluster, weight, y, x
  for (auto& t : tail) {
    size_t comma = rest.rfind(',');
    if (comma == std::string_view::npos)
      err.fail("expected id,\"label\",x,y,weight,cluster: '" + shown_text(line) + "'");
    t = rest.substr(comma + 1);
    rest = rest.substr(0, comma);
  }
  size_t first_comma = rest.find(',');
  if (first_comma == std::string_view::npos)
    err.fail("expected id,\"label\",x,y,weight,cluster: '" + shown_text(line) + "'");
  std::string_view quoted = trim(rest.substr(first_comma + 1));
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
    err.fail("the label is not in double quotes: '" + shown_text(quoted) + "'");

  MapClass c;
  c.id = whole_number(rest.substr(0, first_comma), "id", err);
  c.label = std::string(quoted.substr(1, quoted.size() - 2));
  c.x = number(tail[3], "x", err);
  c.y = number(tail[2], "y", err);
  c.weight = number(tail[1], "the weight", err);
  std::string_view w = trim(tail[1]);
  if (size_t point = w.find('.'); point != std::string_view::npos)
    c.decimals = static_cast<int>(w.size() - point - 1);
  c.cluster = whole_number(tail[0], "the cluster", err);
  if (c.weight < 0) err.fail("the weight is negative: '" + shown_text(tail[1]) + "'");
  return c;
}

}  // namespace

std::vector<MapClass> parse_map(std::string_view bytes, const std::string& shown) {
  size_t lf = bytes.find('\n');
  std::string_view header = bytes.substr(0, lf);
  while (!header.empty() && is_filler(header.back())) header.remove_suffix(1);
  if (header != kHeader) {
    if (trim(bytes).empty()) throw ViewError(shown + ": the file is empty (no header line)");
    throw ViewError(shown + ": line 1: not a map file header: '" + shown_text(header) + "'");
  }
  std::string_view body = lf == std::string_view::npos ? std::string_view{} : bytes.substr(lf + 1);
  // What follows the last line end may only be filler: the blank or byte 26
  // of the copy's last block. A last line without line end is a line.
  while (!body.empty() && is_filler(body.back())) body.remove_suffix(1);

  std::vector<MapClass> classes;
  int line_number = 1;
  while (!body.empty()) {
    ++line_number;
    size_t end = body.find('\n');
    std::string_view line = body.substr(0, end);
    body = end == std::string_view::npos ? std::string_view{} : body.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    LineError err(shown, line_number);
    if (trim(line).empty()) err.fail("empty line");
    classes.push_back(parse_line(line, err));
  }
  return classes;
}

std::vector<MapClass> read_map_file(const std::string& path, const std::string& shown) {
  return parse_map(read_whole_file(path, shown), shown);
}

}  // namespace tavix::view
