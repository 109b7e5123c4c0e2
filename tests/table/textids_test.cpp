// Numbers for byte strings: one number per distinct string, whatever its
// length, including strings that differ only where whole-word reads overlap.
#include "table/textids.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tavix::testing {
namespace {

TEST(TextIds, EachDistinctStringHasOneNumber) {
  TextIds ids;
  std::map<std::string, std::uint32_t> seen;
  auto ask = [&](const std::string& s) {
    bool fresh = false;
    const std::uint32_t id =
        ids.id(reinterpret_cast<const unsigned char*>(s.data()), s.size(), fresh);
    auto [it, made] = seen.try_emplace(s, id);
    EXPECT_EQ(fresh, made) << s;
    EXPECT_EQ(it->second, id) << s;
  };
  // Every length up to past two words, each with one byte changed at every
  // place, blanks and NULs: strings a short read could confuse.
  for (std::size_t n = 0; n <= 24; ++n) {
    const std::string base(n, ' ');
    ask(base);
    ask(std::string(n, '\0'));
    for (std::size_t i = 0; i < n; ++i) {
      std::string s = base;
      s[i] = 'x';
      ask(s);
    }
  }
  for (int round = 0; round < 2; ++round)  // the second round finds every one
    for (int k = 0; k < 5000; ++k) ask("A61K " + std::to_string(k * 7919 % 100003));
  EXPECT_EQ(ids.count(), seen.size());
}

}  // namespace
}  // namespace tavix::testing
