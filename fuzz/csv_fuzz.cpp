// libFuzzer target: the reading of exports (tavix-prep, floor 4), checked for
// its properties, not only for crashes.
//
// Input: byte 0 chooses the separator (low two bits: , tab ; |) and how the
// rest is fed (the other bits seed the chunk sizes); the rest is the file.
// The parser is fed the bytes whole and again in chunks of 1 to 64 bytes:
//   - either both fail with a PrepError naming the input and a line, or both
//     give the same records: the same lines, field counts and kept cells;
//   - lines never go down and start at 1; the header comes first, alone;
//   - a record keeps its fields at most kMaxField bytes each; the kept
//     cells are those asked for ("" where a record has fewer fields);
//   - the records, their lines and fields, and the failures with their
//     lines, are those of reference(): the reading rule written out plainly,
//     byte by byte, so that a record swallowed or split shows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "prep/csv.h"
#include "prep/prep_error.h"

namespace {

using tavix::prep::CsvParser;
using tavix::prep::CsvRecord;
using tavix::prep::PrepError;

struct Outcome {
  std::vector<CsvRecord> records;
  std::string error;
};

Outcome parse(const std::uint8_t* data, std::size_t size, char sep, unsigned seed, bool chunked) {
  Outcome out;
  bool header_done = false;
  CsvParser* parser = nullptr;
  CsvParser p("input", sep, [&](CsvRecord& r) {
    out.records.push_back(r);
    if (!header_done) {
      header_done = true;
      parser->keep({2, 0, 5});
    }
  });
  parser = &p;
  try {
    std::size_t at = 0;
    unsigned s = seed;
    std::string pending;
    while (at < size) {
      std::size_t n = size - at;
      if (chunked) {
        s = s * 1103515245u + 12345u;
        n = std::min<std::size_t>(n, 1 + (s >> 16) % 64);
      }
      pending.append(reinterpret_cast<const char*>(data + at), n);
      at += n;
      // What the parser leaves (the first bytes while they may be a
      // byte-order mark) waits for the next chunk.
      while (!pending.empty()) {
        const std::size_t took = p.feed(pending.data(), pending.size());
        if (took == 0) break;
        pending.erase(0, took);
      }
    }
    p.finish();
  } catch (const PrepError& e) {
    out.error = e.what();
  }
  return out;
}

// The rule: an optional UTF-8 byte-order mark is dropped (a UTF-16 one
// fails); CR and LF end records, and lines of them alone are skipped; a
// field that begins with a quote runs to the next quote not doubled, and
// what follows that quote up to the separator or the line end is text of
// the field; elsewhere a quote is a byte like any other. A quote never
// closed fails on the line its record began on, and so does a header of
// more than kMaxColumns columns. Lines count LF bytes.
struct Reference {
  std::vector<std::pair<std::uint64_t, std::vector<std::string>>> records;
  std::uint64_t failed_on = 0;  // the line named by a failure, 0: none
};

Reference reference(const std::uint8_t* d, std::size_t n, char sep) {
  Reference out;
  const unsigned char bom[] = {0xEF, 0xBB, 0xBF};
  if (n >= 2 && ((d[0] == 0xFF && d[1] == 0xFE) || (d[0] == 0xFE && d[1] == 0xFF))) {
    out.failed_on = 1;
    return out;
  }
  // Too few bytes to tell a byte-order mark are never handed over.
  if (n < 3 && std::memcmp(d, bom, n) == 0) return out;
  if (n == 1 && (d[0] == 0xFF || d[0] == 0xFE)) return out;
  std::size_t i = n >= 3 && std::memcmp(d, bom, 3) == 0 ? 3 : 0;
  std::uint64_t line = 1;
  while (i < n) {
    if (d[i] == '\r' || d[i] == '\n') {
      if (d[i++] == '\n') ++line;
      continue;
    }
    const std::uint64_t begun = line;
    std::vector<std::string> fields;
    for (;;) {
      std::string f;
      if (i < n && d[i] == '"') {
        bool closed = false;
        for (++i; i < n && !closed; ++i) {
          if (d[i] != '"') {
            if (d[i] == '\n') ++line;
            f += static_cast<char>(d[i]);
          } else if (i + 1 < n && d[i + 1] == '"') {
            f += '"';
            ++i;
          } else {
            closed = true;
          }
        }
        if (!closed) {
          out.failed_on = begun;
          return out;
        }
      }
      for (; i < n && d[i] != sep && d[i] != '\r' && d[i] != '\n'; ++i)
        f += static_cast<char>(d[i]);
      fields.push_back(std::move(f));
      if (out.records.empty() && fields.size() > tavix::prep::kMaxColumns) {
        out.failed_on = begun;
        return out;
      }
      if (i < n && d[i] == sep) {
        ++i;
        continue;
      }
      break;
    }
    out.records.emplace_back(begun, std::move(fields));
  }
  return out;
}

std::string cell(const std::vector<std::string>& fields, std::size_t column) {
  return column < fields.size() ? fields[column] : std::string();
}

bool same(const CsvRecord& a, const CsvRecord& b) {
  return a.line == b.line && a.fields == b.fields && a.cells == b.cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const char seps[] = {',', '\t', ';', '|'};
  const char sep = seps[data[0] & 3];
  const unsigned seed = data[0] >> 2;
  const Outcome whole = parse(data + 1, size - 1, sep, seed, false);
  const Outcome parts = parse(data + 1, size - 1, sep, seed, true);
  const Reference ref = reference(data + 1, size - 1, sep);
  if (whole.error.empty() != parts.error.empty()) std::abort();
  if (whole.error.empty() != (ref.failed_on == 0)) std::abort();
  if (!whole.error.empty()) {
    if (whole.error.rfind("input: ", 0) != 0) std::abort();
    // A UTF-16 mark fails before any line.
    if (whole.error.find("UTF-16") == std::string::npos &&
        whole.error.rfind("input: line " + std::to_string(ref.failed_on) + ": ", 0) != 0)
      std::abort();
    return 0;
  }
  if (whole.records.size() != parts.records.size()) std::abort();
  if (whole.records.size() != ref.records.size()) std::abort();
  std::uint64_t line = 1;
  for (std::size_t i = 0; i < whole.records.size(); ++i) {
    const CsvRecord& r = whole.records[i];
    if (!same(r, parts.records[i])) std::abort();
    if (r.line < line || r.fields == 0) std::abort();
    line = r.line;
    if (i > 0 && r.cells.size() != 3) std::abort();
    const auto& [ref_line, ref_fields] = ref.records[i];
    if (r.line != ref_line || r.fields != ref_fields.size()) std::abort();
    if (i == 0 ? r.cells != ref_fields
               : r.cells != std::vector<std::string>{cell(ref_fields, 2), cell(ref_fields, 0),
                                                     cell(ref_fields, 5)})
      std::abort();
    for (const std::string& c : r.cells)
      if (c.size() > tavix::prep::kMaxField) std::abort();
  }
  return 0;
}
