// Little-endian fields of file headers: the one place that reads and writes them.
#pragma once

#include <cstdint>
#include <cstring>

namespace tavix {

// Converts between integers and their low-byte-first form in a byte buffer, by shifts alone, so
// the result depends on neither the host's byte order nor the buffer's alignment. The caller must
// provide the full width of bytes, as no length is checked. Bytes 34 12 read as 0x1234.
inline std::uint16_t get_le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t get_le32(const unsigned char* p) {
  // Each byte is widened before its shift: a top byte of 0x80 or more shifted by 24 would not fit
  // a signed int.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t get_le64(const unsigned char* p) {
  return static_cast<std::uint64_t>(get_le32(p)) |
         (static_cast<std::uint64_t>(get_le32(p + 4)) << 32);
}
inline void put_le16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void put_le32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void put_le64(unsigned char* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline double get_le_double(const unsigned char* p) {
  std::uint64_t bits = get_le64(p);
  double d;
  // Copies the bit pattern unchanged; a cast would convert the integer's numeric value instead.
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

}  // namespace tavix
