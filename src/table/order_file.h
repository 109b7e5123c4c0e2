// The index file: layout, encoding and the checks a reopened file must pass.
//
// Our own layout, all integers little-endian:
//
//   offset size
//    0      8  magic "TAVIXORD"
//    8      2  version (1)
//   10      2  header length (64)
//   12      1  key type letter: C, N, D or L
//   13      1  unique flag: 0 or 1
//   14      2  key length, 1 to 256
//   16      2  decimals (numeric keys; 0 otherwise)
//   18      1  key text length, 1 to 10
//   19     13  key text (a field name), padded with 0x00
//   32      4  key count
//   36      1  state: 0 when written whole; 1 while changes are not yet
//              written back (a file left so is stale and not reopened)
//   37      3  zero
//   40      8  checksum of the entries
//   48      8  zero
//   56      8  checksum of bytes 0 to 55
//   64         the entries in key order: key text (key length bytes), then
//              the record number (4 bytes)
//
// The file is exactly 64 + count * (key length + 4) bytes. Decoding looks only
// at the bytes it is given and says what does not hold together ("bad magic
// number", "key count disagrees with file size", ...); nothing in a file is
// ever evaluated: the key text is handed to the caller, who resolves it as a
// field name of the table.
//
// Floor 2 (table store).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "table/keys.h"

namespace tavix {

constexpr std::size_t kOrderHeaderSize = 64;
constexpr std::size_t kMaxKeyTextLength = 10;

struct OrderHeader {
  KeyShape shape;
  std::string key_text;
  bool unique = false;
  std::uint32_t count = 0;
  std::uint8_t state = 0;
  std::uint64_t entries_checksum = 0;

  std::size_t stride() const { return static_cast<std::size_t>(shape.length) + 4; }
};

// The functions below require nothing but where they say.

// True when `text` can be a field name: 1 to 10 bytes, a letter or "_"
// first, then letters, digits and "_".
bool plausible_key_text(std::string_view text);

// The 64 header bytes of `h` (with its header checksum).
// Requires: key_shape_possible(h.shape); out has room for kOrderHeaderSize bytes.
void encode_order_header(const OrderHeader& h, unsigned char* out);

// Decodes the header from [p, p + n) and checks it against the size of the
// whole file. Returns nullptr, or what does not hold together.
const char* decode_order_header(const unsigned char* p, std::size_t n, std::uint64_t file_size,
                                OrderHeader& out);

// Checks the `h.count` entries at `entries` of a decoded header: checksum,
// record numbers from 1 to `lastrec` with none twice, keys in key order
// (strictly ascending for a unique order). Returns nullptr, or the fault.
// Requires: entries hold h.count entries (decode_order_header held the
// count to the file's size).
const char* check_order_entries(const OrderHeader& h, const unsigned char* entries,
                                std::uint32_t lastrec);

// The checksum stored for the entries (and, over bytes 0 to 55, the header).
// Ticks the keyboard poll unless `poll` is false.
std::uint64_t order_checksum(const unsigned char* p, std::size_t n, bool poll = true);

// Recomputes both checksums of a whole file image in place (when it is large
// enough to have them). Tests and the fuzz target use it to reach the checks
// behind the checksums.
void reseal_order_image(unsigned char* p, std::size_t n);

}  // namespace tavix
