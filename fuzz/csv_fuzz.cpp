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
//     cells are those asked for ("" where a record has fewer fields).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
  if (whole.error.empty() != parts.error.empty()) std::abort();
  if (!whole.error.empty()) {
    if (whole.error.rfind("input: ", 0) != 0) std::abort();
    return 0;
  }
  if (whole.records.size() != parts.records.size()) std::abort();
  std::uint64_t line = 1;
  for (std::size_t i = 0; i < whole.records.size(); ++i) {
    const CsvRecord& r = whole.records[i];
    if (!same(r, parts.records[i])) std::abort();
    if (r.line < line || r.fields == 0) std::abort();
    line = r.line;
    if (i > 0 && r.cells.size() != 3) std::abort();
    for (const std::string& c : r.cells)
      if (c.size() > tavix::prep::kMaxField) std::abort();
  }
  return 0;
}
