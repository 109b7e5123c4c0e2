// libFuzzer target: the terminal key decoder on arbitrary byte streams
// (console, floor 2).
//
// The input is a byte stream cut into chunks, with a pause (flush: the Esc
// timeout, or the end of the input) after some of them. The front of the
// input holds the stream's bytes; the back holds, read backwards, the
// decoder's options and for every chunk its length (1 to 24) and whether a
// pause follows it.
//
// Checked:
//   - every key code is one the decoder documents: the control codes 1-26,
//     Esc 27, F1 28, Ctrl+Home 29, the characters 32-255 (Ctrl+Backspace
//     127), Shift+Tab 271, the Alt+letter codes (Alt+C 302 among them), F2-F10
//     -1..-9, F11 -40, F12 -41, "other" 512, and mouse presses on a cell;
//   - a stream cut anywhere between two pauses gives the same keys as when
//     each stretch between pauses arrives in one piece, or byte by byte: a
//     sequence split across reads waits in the decoder, it is not torn apart;
//   - after a pause nothing is pending, and no more keys come out than bytes
//     went in.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/keydecode.h"
#include "console/keys.h"

using namespace tavix;

namespace {

[[noreturn]] void fail(const char* what, int code) {
  std::fprintf(stderr, "keydecode_fuzz: %s (code %d)\n", what, code);
  std::abort();
}

bool alt_letter_code(int k) {
  return (k >= 272 && k <= 281) || (k >= 286 && k <= 294) || (k >= 300 && k <= 306);
}

bool documented(int k) {
  if (k >= 1 && k <= 29) return true;  // LF is Enter (13), but Ctrl+J reported as such is 10
  if (k >= 32 && k <= 255) return true;
  if (k == key::kShiftTab || alt_letter_code(k)) return true;
  if (k <= key::kF2 && k >= key::kF2 - 8) return true;
  if (k == key::kF11 || k == key::kF12 || k == key::kOther) return true;
  if (key::is_mouse(k)) {
    int row = key::mouse_row(k);
    int col = key::mouse_col(k);
    return row >= 0 && row < key::kMouseColumns && col >= 0 && col < key::kMouseColumns;
  }
  return false;
}

struct Stretch {
  std::vector<std::string> chunks;  // arriving one after another, then a pause
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto opts = in.ConsumeIntegral<std::uint8_t>();
  KeyDecoder::Options o;
  o.utf8 = (opts & 1) == 0;
  o.erase = (opts & 2) != 0 ? 0x08 : 0x7F;
  o.ctrl_backspace = (opts & 4) == 0;

  std::vector<Stretch> stretches(1);
  std::size_t bytes = 0;
  while (in.remaining_bytes() > 0) {
    auto n = in.ConsumeIntegralInRange<std::size_t>(1, 24);
    bool pause = in.ConsumeBool();
    std::string chunk = in.ConsumeBytesAsString(n);
    bytes += chunk.size();
    stretches.back().chunks.push_back(std::move(chunk));
    if (pause) stretches.emplace_back();
  }

  KeyDecoder chunked(o), whole(o), single(o);
  std::vector<int> a, b, c;
  for (const Stretch& s : stretches) {
    std::string all;
    for (const std::string& chunk : s.chunks) {
      chunked.feed(chunk, a);
      all += chunk;
      for (char ch : chunk) single.feed(std::string_view(&ch, 1), c);
    }
    whole.feed(all, b);
    chunked.flush(a);
    whole.flush(b);
    single.flush(c);
    if (chunked.pending() || whole.pending() || single.pending())
      fail("bytes still pending after a pause", 0);
    if (a != b) fail("a stream cut into chunks decodes otherwise than whole", 0);
    if (c != b) fail("a stream fed byte by byte decodes otherwise than whole", 0);
  }
  for (int k : b)
    if (!documented(k)) fail("an undocumented key code", k);
  if (b.size() > bytes) fail("more keys than bytes", static_cast<int>(b.size()));
  return 0;
}
