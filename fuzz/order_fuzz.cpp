// libFuzzer target: reopening an index file from arbitrary bytes.
//
// Each input is decoded twice: as it is (the checksums reject almost every
// damaged file early) and with its checksums recomputed, so that the checks
// behind them (shape, key text, count against size, record numbers, key
// order) see arbitrary bytes too. An image that passes is then used: seeks,
// positions, and a change of keys.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "table/order.h"
#include "table/order_file.h"
#include "text/endian.h"

using namespace tavix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (bool reseal : {false, true}) {
    std::vector<unsigned char> image(data, data + size);
    if (reseal) reseal_order_image(image.data(), image.size());
    // The table's record count: what the file's count says (within reason),
    // so that valid images are reachable, with a byte of the input moving it.
    std::uint32_t lastrec = 16;
    if (image.size() >= 36) {
      lastrec = std::min<std::uint32_t>(get_le32(image.data() + 32), 1u << 16);
      if (image.size() > 64) lastrec += image[64] % 3;
    }
    Order o;
    if (!Order::decode(image.data(), image.size(), lastrec, o).ok()) continue;

    const int len = o.key_length();
    for (std::size_t i = 0; i < o.size() && i < 256; ++i) {
      std::string key(o.key_at(i), static_cast<std::size_t>(len));
      Order::SeekResult r =
          o.seek(key.data(), static_cast<int>(i % (static_cast<std::size_t>(len) + 1)));
      if (r.pos > o.size()) __builtin_trap();
      if (o.position_of(o.recno_at(i)) != i) __builtin_trap();
    }
    if (!o.empty()) {
      std::string key(o.key_at(o.size() - 1), static_cast<std::size_t>(len));
      o.put(lastrec + 1, key.data());
      o.put(o.recno_at(0), key.data());
      o.remove(o.recno_at(o.size() / 2));
      std::vector<unsigned char> again = o.encode();
      Order back;
      if (!Order::decode(again.data(), again.size(), lastrec + 1, back).ok()) __builtin_trap();
    }
  }
  return 0;
}
