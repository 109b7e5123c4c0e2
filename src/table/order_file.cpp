// The index file layout: header encoding and the checks of a reopened file.
#include "table/order_file.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>
#include <vector>

#include "core/endian.h"
#include "table/order_sort.h"

namespace tavix {
namespace {

constexpr unsigned char kMagic[8] = {'T', 'A', 'V', 'I', 'X', 'O', 'R', 'D'};
// A reader compares this before it computes the header checksum, so a file with another version
// number is reported as "unknown version" and not as damaged.
constexpr std::uint16_t kVersion = 1;
constexpr std::size_t kKeyTextOffset = 19;
// Runs up to the count: 19 + 13 = 32. Text takes at most 10 of these bytes, so at least 3 zero
// bytes follow it.
constexpr std::size_t kKeyTextField = 13;
// Stops just before the header's own checksum at offset 56, which cannot cover itself.
constexpr std::size_t kChecksummedHeader = 56;

bool is_letter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

bool all_zero(const unsigned char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// Requires 0 < r < 64: with r = 0 the right shift would be by 64, which is undefined.
std::uint64_t rotl(std::uint64_t x, int r) {
  return (x << r) | (x >> (64 - r));
}

// These multipliers are part of the file format: with other values, files already written would
// fail their checksums.
constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kP2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kP3 = 0x165667B19E3779F9ULL;

std::uint64_t mix(std::uint64_t h, std::uint64_t w) {
  return rotl(h + w * kP2, 31) * kP1;
}

}  // namespace

bool plausible_key_text(std::string_view text) {
  if (text.empty() || text.size() > kMaxKeyTextLength) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // A digit is refused only in first place: "A9" passes, "9A" does not.
    bool ok = is_letter(c) || c == '_' || (i > 0 && is_digit(c));
    if (!ok) return false;
  }
  return true;
}

// Four independent lanes over 32-byte blocks keep the checksum of a large
// order near memory speed; it guards against damage, not against forgery.
std::uint64_t order_checksum(const unsigned char* p, std::size_t n, bool poll) {
  // With n = 0 no byte is read and the result comes from these seeds alone, so an order without
  // entries still has a definite checksum.
  std::uint64_t lane[4] = {kP1 + kP2, kP2, 0, 0 - kP1};
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    for (int k = 0; k < 4; ++k) lane[k] = mix(lane[k], get_le64(p + i + 8 * k));
    // i advances by 32 and so meets each multiple of 65536 exactly: one tick per 64 KB, the first
    // at offset 0.
    if (poll && (i & 0xFFFF) == 0) poll_work(4096);
  }
  std::uint64_t h = rotl(lane[0], 1) + rotl(lane[1], 7) + rotl(lane[2], 12) + rotl(lane[3], 18);
  // At most 31 bytes are left after the blocks: up to three words, then up to seven single bytes.
  // The 56 header bytes make one block and three words.
  for (; i + 8 <= n; i += 8) h = mix(h, get_le64(p + i));
  for (; i < n; ++i) h = rotl(h ^ (p[i] * kP3), 11) * kP1;
  h ^= static_cast<std::uint64_t>(n);
  h ^= h >> 33;
  h *= kP2;
  h ^= h >> 29;
  h *= kP3;
  h ^= h >> 32;
  return h;
}

void encode_order_header(const OrderHeader& h, unsigned char* out) {
  assert(key_shape_possible(h.shape) && out != nullptr);
  // Clears the padding after the key text and the reserved bytes, which decode_order_header
  // requires to be zero.
  std::memset(out, 0, kOrderHeaderSize);
  std::memcpy(out, kMagic, sizeof kMagic);
  put_le16(out + 8, kVersion);
  put_le16(out + 10, static_cast<std::uint16_t>(kOrderHeaderSize));
  out[12] = static_cast<unsigned char>(h.shape.type);
  out[13] = h.unique ? 1 : 0;
  put_le16(out + 14, static_cast<std::uint16_t>(h.shape.length));
  put_le16(out + 16, static_cast<std::uint16_t>(h.shape.decimals));
  std::size_t text_len = std::min(h.key_text.size(), kMaxKeyTextLength);
  out[18] = static_cast<unsigned char>(text_len);
  std::memcpy(out + kKeyTextOffset, h.key_text.data(), text_len);
  put_le32(out + 32, h.count);
  out[36] = h.state;
  put_le64(out + 40, h.entries_checksum);
  // Must come last, since it covers all the fields stored above, the state byte and the entries
  // checksum included.
  put_le64(out + 56, order_checksum(out, kChecksummedHeader));
}

const char* decode_order_header(const unsigned char* p, std::size_t n, std::uint64_t file_size,
                                OrderHeader& out) {
  // Must come first: the checks below read fixed offsets up to byte 63.
  if (n < kOrderHeaderSize) return "truncated header";
  if (std::memcmp(p, kMagic, sizeof kMagic) != 0) return "bad magic number";
  if (get_le16(p + 8) != kVersion) return "unknown version";
  if (get_le16(p + 10) != kOrderHeaderSize) return "bad header length";
  if (get_le64(p + 56) != order_checksum(p, kChecksummedHeader)) return "header checksum mismatch";

  OrderHeader h;
  unsigned char type = p[12];
  if (type != 'C' && type != 'N' && type != 'D' && type != 'L') return "bad key type";
  h.shape.type = static_cast<KeyType>(type);
  h.shape.length = get_le16(p + 14);
  h.shape.decimals = get_le16(p + 16);
  if (h.shape.length < 1 || h.shape.length > kMaxKeyLength ||
      (h.shape.type == KeyType::Date && h.shape.length != 8) ||
      (h.shape.type == KeyType::Logical && h.shape.length != 1)) {
    return "impossible key length";
  }
  if (!key_shape_possible(h.shape)) return "impossible decimals";
  if (p[13] > 1) return "bad unique flag";
  h.unique = p[13] == 1;

  std::size_t text_len = p[18];
  if (text_len > kMaxKeyTextLength) return "bad key text";
  h.key_text.assign(reinterpret_cast<const char*>(p + kKeyTextOffset), text_len);
  // The length check above keeps the subtraction from wrapping: a 10-byte text leaves 3 padding
  // bytes to test.
  if (!plausible_key_text(h.key_text) ||
      !all_zero(p + kKeyTextOffset + text_len, kKeyTextField - text_len)) {
    return "bad key text";
  }
  h.state = p[36];
  if (h.state > 1) return "bad state";
  if (!all_zero(p + 37, 3) || !all_zero(p + 48, 8)) return "reserved bytes not zero";

  h.count = get_le32(p + 32);
  h.entries_checksum = get_le64(p + 40);
  // Computed in 64 bits so that a large count cannot wrap. Three keys of length 8 give 64 + 3 * 12
  // = 100 bytes.
  std::uint64_t expected = kOrderHeaderSize + static_cast<std::uint64_t>(h.count) * h.stride();
  if (file_size != expected) return "key count disagrees with file size";
  if (h.state == 1) return "changes were not written back";
  // Reached only when every check has passed; on a fault the caller's header stays as it was.
  out = std::move(h);
  return nullptr;
}

const char* check_order_entries(const OrderHeader& h, const unsigned char* entries,
                                std::uint32_t lastrec) {
  std::size_t stride = h.stride();
  std::size_t bytes = static_cast<std::size_t>(h.count) * stride;
  if (order_checksum(entries, bytes) != h.entries_checksum) return "entries checksum mismatch";
  // Fewer keys than records is accepted, as a unique order leaves out records whose key is already
  // held.
  if (h.count > lastrec) return "more keys than records";

  // One bit per record number from 0 to lastrec, bit 0 staying unused. For lastrec 64 that is (64
  // + 64) / 64 = 2 words, record 64 being the lowest bit of the second. Widening before the
  // addition avoids a 32-bit wrap.
  std::vector<std::uint64_t> seen((static_cast<std::size_t>(lastrec) + 64) / 64, 0);
  std::size_t key_len = static_cast<std::size_t>(h.shape.length);
  const unsigned char* e = entries;
  for (std::uint32_t i = 0; i < h.count; ++i, e += stride) {
    std::uint32_t recno = get_le32(e + key_len);
    // Also keeps the index into seen within bounds, so it must precede the lookup.
    if (recno < 1 || recno > lastrec) return "record number out of range";
    std::uint64_t bit = std::uint64_t{1} << (recno & 63);
    if (seen[recno >> 6] & bit) return "record number repeated";
    seen[recno >> 6] |= bit;
    if (i > 0) {
      // Only key bytes are compared; equal neighbours pass in an order that is not unique,
      // whatever their record numbers.
      int c = std::memcmp(e - stride, e, key_len);
      if (c > 0 || (c == 0 && h.unique)) return "keys out of order";
    }
    if ((i & 4095) == 4095) poll_work(4096);
  }
  return nullptr;
}

void reseal_order_image(unsigned char* p, std::size_t n) {
  if (n < kOrderHeaderSize) return;
  // The entries checksum goes in first because it lies at bytes 40 to 47, which the header
  // checksum covers.
  put_le64(p + 40, order_checksum(p + kOrderHeaderSize, n - kOrderHeaderSize));
  put_le64(p + 56, order_checksum(p, kChecksummedHeader));
}

}  // namespace tavix
