// Index orders in memory: building and its tie rule, seek, walking positions,
// key maintenance, and the cancel key inside a long build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/poll.h"
#include "table/keys.h"
#include "table/order.h"

namespace tavix {
namespace {

// A key of `shape` from a numeric text as STR renders it.
std::string numeric(double v, int width, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, v);
  std::string key(static_cast<std::size_t>(width), '?');
  numeric_key_from_text(buf, width, key.data());
  return key;
}

Order build(const KeyShape& shape, const std::vector<std::string>& keys, bool unique = false) {
  OrderBuilder b;
  EXPECT_TRUE(b.begin(shape, "key", unique, static_cast<std::uint32_t>(keys.size())).ok());
  for (const auto& k : keys) b.add(k.data());
  Order o;
  EXPECT_TRUE(b.finish(o).ok());
  return o;
}

std::vector<std::uint32_t> recnos(const Order& o) {
  std::vector<std::uint32_t> r;
  for (std::size_t i = 0; i < o.size(); ++i) r.push_back(o.recno_at(i));
  return r;
}

Order::SeekResult seek(const Order& o, const std::string& s) {
  return o.seek(s.data(), static_cast<int>(s.size()));
}

TEST(Order, CharacterKeysSortAsUnsignedBytesAndSeekByPrefix) {
  KeyShape c4{KeyType::Character, 4, 0};
  Order o = build(c4, {"A02 ", "A01B", "A01 "});
  EXPECT_EQ(recnos(o), (std::vector<std::uint32_t>{3, 2, 1}));

  auto r = seek(o, "A01");
  EXPECT_TRUE(r.found);
  EXPECT_EQ(o.recno_at(r.pos), 3u);
  // The next key in order still begins with the search key: a filter that
  // hides record 3 lets the seek go on to it; the one after does not.
  EXPECT_TRUE(o.matches(r.pos + 1, "A01", 3));
  EXPECT_FALSE(o.matches(r.pos + 2, "A01", 3));
  EXPECT_FALSE(o.matches(o.size(), "A01", 3));

  r = seek(o, "A01B");
  EXPECT_TRUE(r.found);
  EXPECT_EQ(o.recno_at(r.pos), 2u);
  r = seek(o, "A01 ");
  EXPECT_TRUE(r.found);
  EXPECT_EQ(o.recno_at(r.pos), 3u);
  r = seek(o, "A03");
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.pos, o.size());
  r = seek(o, "A015");  // after "A01 ", before "A01B"
  EXPECT_FALSE(r.found);
  EXPECT_EQ(o.recno_at(r.pos), 2u);

  // High bytes sort after ASCII, and no case folding.
  Order h = build(c4, {"\xe4"
                       "bc ",
                       "abc ", "Abc "});
  EXPECT_EQ(recnos(h), (std::vector<std::uint32_t>{3, 2, 1}));
}

TEST(Order, NumericKeysSortInValueOrderAndSeekWholeKeys) {
  KeyShape n4{KeyType::Numeric, 4, 0};
  Order o = build(
      n4, {numeric(2001, 4, 0), numeric(1999, 4, 0), numeric(1998, 4, 0), numeric(1999, 4, 0)});
  EXPECT_EQ(recnos(o), (std::vector<std::uint32_t>{3, 2, 4, 1}));
  auto r = seek(o, numeric(1999, 4, 0));
  EXPECT_TRUE(r.found);
  EXPECT_EQ(o.recno_at(r.pos), 2u);  // the first 1999 in record order
  r = seek(o, numeric(2000, 4, 0));
  EXPECT_FALSE(r.found);
  EXPECT_EQ(o.recno_at(r.pos), 1u);  // where a soft seek would land: 2001

  Order s = build(n4, {numeric(-5, 4, 0), numeric(-10, 4, 0), numeric(0, 4, 0), numeric(5, 4, 0)});
  EXPECT_EQ(recnos(s), (std::vector<std::uint32_t>{2, 1, 3, 4}));
}

TEST(Order, EqualKeysKeepRecordOrderThroughEveryBucketSize) {
  // Sizes around the small-bucket limit and far beyond it.
  for (std::size_t n : {2u, 15u, 16u, 17u, 33u, 1000u, 70000u}) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < n; ++i) keys.push_back(i % 3 == 0 ? "1999" : "2000");
    Order o = build({KeyType::Character, 4, 0}, keys);
    std::vector<std::uint32_t> expect;
    for (std::uint32_t r = 1; r <= n; r += 3) expect.push_back(r);
    for (std::uint32_t r = 1; r <= n; ++r) {
      if ((r - 1) % 3 != 0) expect.push_back(r);
    }
    ASSERT_EQ(recnos(o), expect) << n;
  }
}

// The sort against std::stable_sort on (key) over record order, on key
// lengths, alphabets and common prefixes that take different paths.
TEST(Order, SortMatchesAStableSortModel) {
  std::mt19937 rng(20240101);
  struct Case {
    int length;
    int alphabet;  // distinct byte values per position
    int prefix;    // leading bytes shared by every key
    std::size_t n;
  };
  const Case cases[] = {
      {1, 2, 0, 500},    {4, 10, 0, 3000},    {10, 10, 2, 50000}, {10, 256, 0, 20000},
      {17, 3, 12, 5000}, {40, 256, 35, 3000}, {256, 2, 250, 800}, {10, 4, 0, 17},
      {10, 4, 0, 0},     {6, 256, 0, 1},      {37, 10, 30, 4000},
  };
  for (const Case& c : cases) {
    std::vector<std::string> keys;
    std::string prefix(static_cast<std::size_t>(c.prefix), 'E');
    for (std::size_t i = 0; i < c.n; ++i) {
      std::string k = prefix;
      while (k.size() < static_cast<std::size_t>(c.length)) {
        k.push_back(static_cast<char>(255 - static_cast<int>(rng() % c.alphabet)));
      }
      keys.push_back(k);
    }
    std::vector<std::uint32_t> model(c.n);
    for (std::uint32_t i = 0; i < c.n; ++i) model[i] = i + 1;
    std::stable_sort(model.begin(), model.end(), [&](std::uint32_t a, std::uint32_t b) {
      return keys[a - 1] < keys[b - 1];  // std::string compares as unsigned char
    });
    Order o = build({KeyType::Character, c.length, 0}, keys);
    ASSERT_EQ(recnos(o), model) << "length " << c.length << " alphabet " << c.alphabet;
    for (std::size_t i = 0; i < o.size(); ++i) {
      ASSERT_EQ(std::string(o.key_at(i), static_cast<std::size_t>(c.length)),
                keys[o.recno_at(i) - 1]);
    }
  }
}

// Keys given in key order are left as they are; one pair out of place,
// differing at any one byte, is found: the look compares keys of the usual
// lengths a word at a time, and the pair may differ only where two words
// overlap.
TEST(Order, KeysInOrderAndOnePairOutOfPlaceAtEveryByte) {
  std::mt19937 rng(7);
  for (int length : {1, 3, 4, 5, 7, 8, 9, 10, 11, 12, 15, 16, 17}) {
    const auto n = static_cast<std::size_t>(length);
    std::vector<std::string> keys;
    for (int i = 0; i < 3000; ++i) {
      std::string k;
      for (std::size_t j = 0; j < n; ++j) k.push_back(static_cast<char>(rng() % 4 ? 'A' : 0xF0));
      keys.push_back(k);
    }
    std::sort(keys.begin(), keys.end());
    std::vector<std::uint32_t> in_order(keys.size());
    for (std::uint32_t i = 0; i < in_order.size(); ++i) in_order[i] = i + 1;
    ASSERT_EQ(recnos(build({KeyType::Character, length, 0}, keys)), in_order) << length;
    for (std::size_t at = 0; at < n; ++at) {
      std::vector<std::string> bent = keys;
      std::string& a = bent[1700];
      std::string& b = bent[1701];
      b = a;
      a[at] = static_cast<char>(0xF8);  // a now sorts after b, which differs at `at` only
      b[at] = static_cast<char>(0x01);
      std::vector<std::uint32_t> model = in_order;
      std::stable_sort(model.begin(), model.end(),
                       [&](std::uint32_t x, std::uint32_t y) { return bent[x - 1] < bent[y - 1]; });
      ASSERT_EQ(recnos(build({KeyType::Character, length, 0}, bent)), model)
          << "length " << length << " byte " << at;
    }
  }
}

TEST(Order, UniqueKeepsTheFirstRecordOfEachKey) {
  Order o = build({KeyType::Character, 1, 0}, {"b", "a", "b", "c", "a"}, true);
  EXPECT_EQ(recnos(o), (std::vector<std::uint32_t>{2, 1, 4}));
  EXPECT_TRUE(o.unique());
}

// Lower bound over the compared prefix: key prefixes are in order too.
std::size_t model_seek(const std::vector<std::string>& sorted, const std::string& s) {
  auto it = std::partition_point(sorted.begin(), sorted.end(), [&](const std::string& k) {
    return k.compare(0, s.size(), s) < 0;
  });
  return static_cast<std::size_t>(it - sorted.begin());
}

// Small orders, and large ones where far seeks go through the fence of
// sampled keys (built after enough seeks, dropped by every change).
TEST(Order, SeekMatchesAModelInRandomAscendingAndDescendingRuns) {
  for (std::size_t size : {3000u, 60000u}) {
    std::mt19937 rng(static_cast<unsigned>(size));
    const int len = 5;
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < size; ++i) {
      std::string k;
      for (int j = 0; j < len; ++j) k.push_back(static_cast<char>('0' + rng() % 8));
      keys.push_back(k);
    }
    Order o = build({KeyType::Character, len, 0}, keys);
    std::vector<std::string> sorted;
    auto refresh = [&] {
      sorted.clear();
      for (std::size_t i = 0; i < o.size(); ++i) sorted.emplace_back(o.key_at(i), len);
    };
    refresh();

    std::vector<std::string> searches;
    for (int i = 0; i < 3000; ++i) {
      std::string s;
      std::size_t n = rng() % (len + 1);
      for (std::size_t j = 0; j < n; ++j) s.push_back(static_cast<char>('/' + rng() % 10));
      searches.push_back(s);
    }
    auto run = [&](const std::vector<std::string>& seq) {
      for (const auto& s : seq) {
        auto r = seek(o, s);
        std::size_t expect = model_seek(sorted, s);
        ASSERT_EQ(r.pos, expect) << "'" << s << "'";
        ASSERT_EQ(r.found, expect < sorted.size() && sorted[expect].compare(0, s.size(), s) == 0);
      }
    };
    run(searches);
    run(searches);                  // the fence is there by now in the large order
    std::vector<std::string> full;  // ascending and descending runs of whole keys
    for (const auto& s : searches) {
      if (s.size() == static_cast<std::size_t>(len)) full.push_back(s);
    }
    std::sort(full.begin(), full.end());
    run(full);
    std::reverse(full.begin(), full.end());
    run(full);
    run(sorted);  // every key, each found at its first occurrence

    // Changes move keys under the fence; seeks must not use the old one.
    for (int i = 0; i < 200; ++i) {
      std::string k(len, static_cast<char>('0' + rng() % 8));
      ASSERT_TRUE(o.put(static_cast<std::uint32_t>(1 + rng() % size), k.data()).ok());
      ASSERT_TRUE(o.put(static_cast<std::uint32_t>(size + 1 + i), k.data()).ok());
      refresh();
      run({searches[static_cast<std::size_t>(i)], searches[static_cast<std::size_t>(i) + 1]});
    }
    run(searches);
  }

  Order empty = build({KeyType::Character, 5, 0}, {});
  auto r = seek(empty, "1");
  EXPECT_EQ(r.pos, 0u);
  EXPECT_FALSE(r.found);
}

TEST(Order, PositionOfEveryRecordAndWalkingBothWays) {
  std::vector<std::string> keys;
  for (int i = 0; i < 200; ++i) keys.push_back(std::to_string(1000 + (i * 37) % 101));
  Order o = build({KeyType::Character, 4, 0}, keys);
  for (std::uint32_t r = 1; r <= 200; ++r) {
    std::size_t pos = o.position_of(r);
    ASSERT_NE(pos, Order::npos);
    ASSERT_EQ(o.recno_at(pos), r);
  }
  EXPECT_EQ(o.position_of(0), Order::npos);
  EXPECT_EQ(o.position_of(201), Order::npos);
  for (std::size_t i = 1; i < o.size(); ++i) {
    ASSERT_LE(std::string(o.key_at(i - 1), 4), std::string(o.key_at(i), 4));
  }
}

// Found by its key, without the record-to-position map, each record gives
// the map's answer; one asked under a key it is not held under gets it from
// the map, made then; past the searches allowed the map is made too.
TEST(Order, PositionByKeyGivesTheMapsAnswer) {
  std::vector<std::string> keys;
  for (int i = 0; i < 300; ++i) keys.push_back(std::to_string(1000 + (i * 37) % 11));
  Order o = build({KeyType::Character, 4, 0}, keys);
  for (std::uint32_t r = 1; r <= 300; ++r) {
    const std::size_t pos = o.position_of(r, keys[r - 1].data());
    ASSERT_NE(pos, Order::npos) << r;
    ASSERT_EQ(o.recno_at(pos), r);
    ASSERT_EQ(std::string(o.key_at(pos), 4), keys[r - 1]);
  }
  EXPECT_FALSE(o.has_position_map());
  EXPECT_EQ(o.recno_at(o.position_of(5, "9999")), 5u);  // not held so: the map tells
  EXPECT_TRUE(o.has_position_map());
  EXPECT_EQ(o.position_of(301, "1000"), Order::npos);

  Order p = build({KeyType::Character, 4, 0}, keys);
  for (std::uint32_t i = 0; i <= Order::kSearchesBeforeMap; ++i) p.position_of(1, keys[0].data());
  EXPECT_TRUE(p.has_position_map());
}

// The model of maintenance: (key, recno) pairs in order; a new key goes after
// every key equal to it.
struct Model {
  std::vector<std::pair<std::string, std::uint32_t>> entries;
  bool unique = false;

  void put(std::uint32_t recno, const std::string& key) {
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const auto& e) { return e.second == recno; });
    if (it != entries.end()) {
      if (it->first == key) return;
      entries.erase(it);
    }
    auto at =
        std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first > key; });
    if (unique && at != entries.begin() && std::prev(at)->first == key) return;
    entries.insert(at, {key, recno});
  }
  void remove(std::uint32_t recno) {
    std::erase_if(entries, [&](const auto& e) { return e.second == recno; });
  }
};

void expect_same(const Order& o, const Model& m, std::uint32_t max_recno) {
  ASSERT_EQ(o.size(), m.entries.size());
  for (std::size_t i = 0; i < o.size(); ++i) {
    ASSERT_EQ(std::string(o.key_at(i), static_cast<std::size_t>(o.key_length())),
              m.entries[i].first);
    ASSERT_EQ(o.recno_at(i), m.entries[i].second);
  }
  for (std::uint32_t r = 1; r <= max_recno; ++r) {
    std::size_t pos = o.position_of(r);
    auto it = std::find_if(m.entries.begin(), m.entries.end(),
                           [&](const auto& e) { return e.second == r; });
    if (it == m.entries.end()) {
      ASSERT_EQ(pos, Order::npos) << r;
    } else {
      ASSERT_EQ(pos, static_cast<std::size_t>(it - m.entries.begin())) << r;
    }
  }
}

TEST(Order, MaintenanceMatchesAModel) {
  for (bool unique : {false, true}) {
    std::mt19937 rng(unique ? 3 : 4);
    auto key = [&] { return std::string(1, static_cast<char>('a' + rng() % 5)) + "x"; };
    std::vector<std::string> keys;
    for (int i = 0; i < 40; ++i) keys.push_back(key());
    Order o = build({KeyType::Character, 2, 0}, keys, unique);
    Model m;
    m.unique = unique;
    for (std::uint32_t r = 1; r <= keys.size(); ++r) m.put(r, keys[r - 1]);
    expect_same(o, m, 40);

    std::uint32_t last = 40;
    for (int step = 0; step < 400; ++step) {
      int what = static_cast<int>(rng() % 10);
      if (what < 3) {  // append: the next record number
        std::string k = key();
        ++last;
        ASSERT_TRUE(o.put(last, k.data()).ok());
        m.put(last, k);
      } else if (what < 8) {  // a record written back, its key changed or not
        std::uint32_t r = 1 + rng() % last;
        std::string k = key();
        ASSERT_TRUE(o.put(r, k.data()).ok());
        m.put(r, k);
      } else {
        std::uint32_t r = 1 + rng() % last;
        ASSERT_TRUE(o.remove(r).ok());
        m.remove(r);
      }
      if (step % 20 == 0) o.seek("c", 1);  // a seek hint from before the change
      expect_same(o, m, last + 1);
    }
  }
}

TEST(Order, AnUnchangedKeyChangesNothing) {
  Order o = build({KeyType::Character, 1, 0}, {"a", "a", "b"});
  ASSERT_TRUE(o.put(1, "a").ok());
  EXPECT_FALSE(o.changed());
  EXPECT_EQ(recnos(o), (std::vector<std::uint32_t>{1, 2, 3}));
  ASSERT_TRUE(o.put(1, "b").ok());  // after the equal key of record 3
  EXPECT_TRUE(o.changed());
  EXPECT_EQ(recnos(o), (std::vector<std::uint32_t>{2, 3, 1}));
  ASSERT_TRUE(o.put(4, "a").ok());  // appended: after record 2
  EXPECT_EQ(recnos(o), (std::vector<std::uint32_t>{2, 4, 3, 1}));
}

struct Cancelled : std::runtime_error {
  Cancelled() : std::runtime_error("cancel key") {}
};

// A cancel key ends the run from inside the poll; a long build must reach the
// poll and give everything back (the asan preset checks the latter).
TEST(Order, ACancelKeyIsNoticedInsideALongBuild) {
  set_poll_hook([] { throw Cancelled(); });
  std::vector<std::string> keys(100000);
  for (std::size_t i = 0; i < keys.size(); ++i)
    keys[i] = std::to_string(1000000 + i * 7919 % 99991);
  OrderBuilder b;
  ASSERT_TRUE(b.begin({KeyType::Character, 7, 0}, "nr", false).ok());
  g_break_signal = 1;  // the signal handler's flag: the next poll calls the hook
  EXPECT_THROW(
      {
        for (const auto& k : keys) b.add(k.data());
        Order o;
        b.finish(o);
      },
      Cancelled);
  g_break_signal = 0;
  set_poll_hook(nullptr);
}

}  // namespace
}  // namespace tavix

namespace tavix {
namespace {

// The whole road of a numeric order: keys made from field values, a seek
// made from a literal.
TEST(Order, NumericSeekFromValues) {
  KeyShape shape;
  ASSERT_EQ(key_shape_of(Value::integer(0, 4), shape), KeyShapeError::None);
  OrderBuilder b;
  ASSERT_TRUE(b.begin(shape, "fyear", false).ok());
  for (int year : {2001, 1999, 1998, 1999}) {
    char key[4];
    ASSERT_TRUE(make_key(Value::integer(year, 4), shape, key));
    b.add(key);
  }
  Order o;
  ASSERT_TRUE(b.finish(o).ok());
  char search[4];
  int n = make_search_key(Value::integer(1999), shape, search);
  auto r = o.seek(search, n);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(o.recno_at(r.pos), 2u);
  n = make_search_key(Value::integer(2000), shape, search);
  EXPECT_FALSE(o.seek(search, n).found);
}

}  // namespace
}  // namespace tavix
