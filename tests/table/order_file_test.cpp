// Index files: round trips, the checks of a reopened file, and file errors.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/endian.h"
#include "core/fileio.h"
#include "support/scratch_dir.h"
#include "table/order.h"
#include "table/order_file.h"

namespace tavix {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;
using Bytes = std::vector<unsigned char>;

// Runs one builder through its steps in their fixed order: begin, create_file, add, finish. With
// an empty path the order lives in memory alone; otherwise it comes back with its file still open,
// so a caller must close it before opening that path again. Failures are reported with EXPECT
// because ASSERT cannot be used in a function that returns a value.
Order build_file(const std::string& path, const KeyShape& shape, const std::string& key_text,
                 const std::vector<std::string>& keys, bool unique = false) {
  OrderBuilder b;
  EXPECT_TRUE(b.begin(shape, key_text, unique).ok());
  if (!path.empty()) {
    EXPECT_TRUE(b.create_file(path).ok());
  }
  // add gets a bare pointer, so a key must already be padded to shape.length bytes: "A02 " for
  // length 4. Record numbers follow the order of the calls, from 1.
  for (const auto& k : keys) b.add(k.data());
  Order o;
  EXPECT_TRUE(b.finish(o).ok());
  return o;
}

// The entries in key order, as pairs of key and record number, so that two orders can be compared
// with ==. The key's length is passed along, so blanks at its end are kept and no terminator is
// needed.
std::vector<std::pair<std::string, std::uint32_t>> entries(const Order& o) {
  std::vector<std::pair<std::string, std::uint32_t>> e;
  for (std::size_t i = 0; i < o.size(); ++i) {
    e.emplace_back(std::string(o.key_at(i), static_cast<std::size_t>(o.key_length())),
                   o.recno_at(i));
  }
  return e;
}

// A small valid image: C 4 keyed "ipc", five records.
Bytes sample_image() {
  // In key order the records are 3, 5, 2, 1, 4. Records 3 and 5 share the key "A01 ", which the
  // test of equal keys under the unique flag relies on.
  Order o =
      build_file("", {KeyType::Character, 4, 0}, "ipc", {"A02 ", "A01B", "A01 ", "B11 ", "A01 "});
  return o.encode();
}

TEST(OrderFile, RoundTripsShapeKeyTextAndEntries) {
  ScratchDir dir;
  struct Case {
    KeyShape shape;
    const char* text;
    bool unique;
    std::vector<std::string> keys;
  };
  // Among these are limits that other tests step over: a key of 256 bytes, a key text of 10
  // characters and an order without keys. The unique case adds "T" twice but may hold it once, so
  // its file has fewer entries than records.
  const Case cases[] = {
      {{KeyType::Character, 4, 0}, "ipc", false, {"A02 ", "A01B", "A01 "}},
      {{KeyType::Numeric, 8, 4}, "WEIGHT", false, {"001.5000", ",,,+.,,,", "000.0000"}},
      {{KeyType::Date, 8, 0}, "FDATE", false, {"20000101", "        ", "19991231"}},
      {{KeyType::Logical, 1, 0}, "_flag", true, {"T", "F", "T"}},
      {{KeyType::Character, 256, 0}, "LONG_NAME1", false, {std::string(256, 'x')}},
      {{KeyType::Character, 10, 0}, "nr", false, {}},
  };
  for (const Case& c : cases) {
    Order made = build_file("t.ntx", c.shape, c.text, c.keys, c.unique);
    // Taken before the close, to be compared with what the file gives back. The size is worked out
    // from these entries and not from c.keys, as a unique order drops repeated keys: T, F, T
    // leaves two entries of 1 + 4 bytes behind the header.
    auto expect = entries(made);
    ASSERT_TRUE(made.close().ok());
    EXPECT_EQ(read_file("t.ntx").size(),
              kOrderHeaderSize + expect.size() * (static_cast<std::size_t>(c.shape.length) + 4));

    Order o;
    OrderStatus st = Order::open("t.ntx", static_cast<std::uint32_t>(c.keys.size()), o);
    ASSERT_TRUE(st.ok()) << st.message;
    EXPECT_EQ(o.key_type(), c.shape.type);
    EXPECT_EQ(o.key_length(), c.shape.length);
    EXPECT_EQ(o.decimals(), c.shape.decimals);
    EXPECT_EQ(o.key_text(), c.text);
    EXPECT_EQ(o.unique(), c.unique);
    EXPECT_EQ(o.path(), "t.ntx");
    EXPECT_EQ(entries(o), expect);
  }
}

TEST(OrderFile, ChangesReachTheFileAtCloseAndAStaleFileIsRefused) {
  ScratchDir dir;
  Order o = build_file("o.ntx", {KeyType::Character, 2, 0}, "code", {"bb", "aa", "cc"});
  // Record 4 is new, while record 1 already has the key "bb" and gets another. The order goes from
  // aa(2), bb(1), cc(3) to aa(2), ab(4), cc(3), zz(1).
  ASSERT_TRUE(o.put(4, "ab").ok());
  ASSERT_TRUE(o.put(1, "zz").ok());
  auto expect = entries(o);

  // Until the order is closed the file says that its keys are stale.
  write_file("copy.ntx", read_file("o.ntx"));
  Order stale;
  // A copy is opened because o still holds o.ntx, which would give Open instead of NotValid. The
  // record count of 4 allows for the added record, so the stale state is the one reason left to
  // refuse.
  OrderStatus st = Order::open("copy.ntx", 4, stale);
  EXPECT_EQ(st.code, OrderStatus::NotValid);
  EXPECT_EQ(st.message, "changes were not written back");

  ASSERT_TRUE(o.close().ok());
  Order back;
  st = Order::open("o.ntx", 4, back);
  ASSERT_TRUE(st.ok()) << st.message;
  EXPECT_EQ(entries(back), expect);
  EXPECT_FALSE(back.changed());
}

TEST(OrderFile, TheDestructorWritesUnsavedChanges) {
  ScratchDir dir;
  {
    // The inner block ends the order's life without a close, so the destructor has to write record
    // 3 and let go of the file before the open below.
    Order o = build_file("o.ntx", {KeyType::Character, 1, 0}, "c", {"b", "a"});
    ASSERT_TRUE(o.put(3, "c").ok());
  }
  Order back;
  ASSERT_TRUE(Order::open("o.ntx", 3, back).ok());
  EXPECT_EQ(back.size(), 3u);
}

TEST(OrderFile, EveryTruncationIsRefused) {
  Bytes image = sample_image();
  Order o;
  ASSERT_TRUE(Order::decode(image.data(), image.size(), 5, o).ok());
  // An entry takes 8 bytes, 4 of key and 4 of record number. A cut that falls between two entries
  // leaves whole ones behind, yet it is refused as well because the header still counts five.
  for (std::size_t n = 0; n < image.size(); ++n) {
    // A copy of exactly n bytes, so that the sanitizers see any read past it.
    Bytes cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n));
    OrderStatus st = Order::decode(cut.data(), cut.size(), 5, o);
    ASSERT_EQ(st.code, OrderStatus::NotValid) << n;
    ASSERT_FALSE(st.message.empty());
  }
}

TEST(OrderFile, EveryAlteredByteIsRefused) {
  Bytes image = sample_image();
  for (std::size_t i = 0; i < image.size(); ++i) {
    // The lowest bit, the highest bit and all bits. None of the masks is 0, so the altered image
    // differs from the good one at every position, the stored checksums included.
    for (unsigned char flip : {0x01, 0x80, 0xFF}) {
      Bytes bad = image;
      bad[i] ^= flip;
      Order o;
      ASSERT_EQ(Order::decode(bad.data(), bad.size(), 5, o).code, OrderStatus::NotValid)
          << "byte " << i << " ^ " << int(flip);
    }
  }
}

// Faults behind the checksums: the image is resealed after the change so that
// the check that names the fault is reached.
TEST(OrderFile, EachFaultGivesItsMessage) {
  // lastrec is the record count handed to decode. It defaults to the five records of the sample,
  // so a case fails through its changed bytes unless it sets another count.
  struct Case {
    const char* name;
    std::function<void(Bytes&)> change;
    const char* message;
    std::uint32_t lastrec = 5;
  };
  auto entry = [](Bytes& b, int i) { return b.data() + kOrderHeaderSize + i * 8; };
  // A change should break one rule, or an earlier check may answer with another message. So "text
  // empty" clears the padding too, and "text too long" uses valid letters. "date not 8" keeps
  // length 4, which type D does not allow. "count huge" must be refused even though count times 8
  // does not fit in 32 bits. "fewer records" alters nothing: five keys meet a table of four
  // records, and the count is reported before record number 5 is.
  const Case cases[] = {
      {"magic", [](Bytes& b) { b[0] = 'X'; }, "bad magic number"},
      {"version", [](Bytes& b) { b[8] = 2; }, "unknown version"},
      {"header length", [](Bytes& b) { b[10] = 65; }, "bad header length"},
      {"type", [](Bytes& b) { b[12] = 'M'; }, "bad key type"},
      {"length 0", [](Bytes& b) { put_le16(b.data() + 14, 0); }, "impossible key length"},
      {"length 257", [](Bytes& b) { put_le16(b.data() + 14, 257); }, "impossible key length"},
      {"date not 8", [](Bytes& b) { b[12] = 'D'; }, "impossible key length"},
      {"logical not 1", [](Bytes& b) { b[12] = 'L'; }, "impossible key length"},
      {"decimals on C", [](Bytes& b) { b[16] = 1; }, "impossible decimals"},
      {"decimals = length", [](Bytes& b) { b[12] = 'N', b[16] = 4; }, "impossible decimals"},
      {"unique 2", [](Bytes& b) { b[13] = 2; }, "bad unique flag"},
      {"text empty", [](Bytes& b) { b[18] = 0, std::memset(b.data() + 19, 0, 13); },
       "bad key text"},
      {"text too long", [](Bytes& b) { b[18] = 11, std::memset(b.data() + 19, 'a', 11); },
       "bad key text"},
      {"text a digit first", [](Bytes& b) { b[19] = '1'; }, "bad key text"},
      {"text a blank", [](Bytes& b) { b[20] = ' '; }, "bad key text"},
      {"text an operator", [](Bytes& b) { b[20] = '+'; }, "bad key text"},
      {"text a control byte", [](Bytes& b) { b[20] = '\n'; }, "bad key text"},
      {"text padding", [](Bytes& b) { b[25] = 'x'; }, "bad key text"},
      {"state 2", [](Bytes& b) { b[36] = 2; }, "bad state"},
      {"reserved", [](Bytes& b) { b[50] = 1; }, "reserved bytes not zero"},
      {"count + 1", [](Bytes& b) { put_le32(b.data() + 32, 6); },
       "key count disagrees with file size"},
      {"count - 1", [](Bytes& b) { put_le32(b.data() + 32, 4); },
       "key count disagrees with file size"},
      {"count huge", [](Bytes& b) { put_le32(b.data() + 32, 0xFFFFFFFF); },
       "key count disagrees with file size"},
      {"recno 0", [&](Bytes& b) { put_le32(entry(b, 2) + 4, 0); }, "record number out of range"},
      {"recno 6", [&](Bytes& b) { put_le32(entry(b, 2) + 4, 6); }, "record number out of range"},
      {"recno twice", [&](Bytes& b) { put_le32(entry(b, 0) + 4, get_le32(entry(b, 1) + 4)); },
       "record number repeated"},
      {"out of order", [&](Bytes& b) { entry(b, 0)[0] = 'Z'; }, "keys out of order"},
      {"equal keys, unique", [](Bytes& b) { b[13] = 1; }, "keys out of order"},
      {"fewer records", [](Bytes&) {}, "more keys than records", 4},
  };
  for (const Case& c : cases) {
    Bytes b = sample_image();
    c.change(b);
    reseal_order_image(b.data(), b.size());
    Order o;
    OrderStatus st = Order::decode(b.data(), b.size(), c.lastrec, o);
    EXPECT_EQ(st.code, OrderStatus::NotValid) << c.name;
    EXPECT_EQ(st.message, c.message) << c.name;
  }
  // Without resealing the checksums speak first.
  Bytes b = sample_image();
  // Both changes would pass the other checks, so the checksums alone can catch them. Here the
  // first key turns from "A01 " into "@01 " and still sorts first; below, the key text "ipc" turns
  // into "iqc", still a valid name.
  b[kOrderHeaderSize] ^= 1;
  Order o;
  EXPECT_EQ(Order::decode(b.data(), b.size(), 5, o).message, "entries checksum mismatch");
  b = sample_image();
  b[20] ^= 1;
  EXPECT_EQ(Order::decode(b.data(), b.size(), 5, o).message, "header checksum mismatch");
}

TEST(OrderFile, AFileOfFewerKeysThanRecordsOpens) {
  Bytes b = sample_image();
  Order o;
  // More records than keys is no fault, since a unique order leaves records out. A record without
  // a key, such as 9 here, is reported as npos; the opposite case, more keys than records, is
  // refused.
  ASSERT_TRUE(Order::decode(b.data(), b.size(), 9, o).ok());
  EXPECT_EQ(o.position_of(9), Order::npos);
}

TEST(OrderFile, ReopeningReportsOpenReadAndValidityFailures) {
  ScratchDir dir;
  Order o;
  OrderStatus st = Order::open("missing.ntx", 5, o);
  EXPECT_EQ(st.code, OrderStatus::Open);
  EXPECT_EQ(st.os_error, ENOENT);

  Bytes image = sample_image();
  // The header is whole and counts five entries, 40 bytes, but 37 follow it. The size check
  // refuses the file before any entry is looked at.
  write_file("cut.ntx", std::string(image.begin(), image.end() - 3));
  st = Order::open("cut.ntx", 5, o);
  EXPECT_EQ(st.code, OrderStatus::NotValid);
  EXPECT_EQ(st.message, "key count disagrees with file size");
  write_file("empty.ntx", "");
  EXPECT_EQ(Order::open("empty.ntx", 5, o).message, "truncated header");

  write_file("good.ntx", std::string(image.begin(), image.end()));
  faults::reset();
  faults::arm(faults::Op::Read, 2, EIO);  // the entries, after the header
  st = Order::open("good.ntx", 5, o);
  faults::reset();
  // A failed read keeps its own code and errno and is not reported as NotValid: the bytes on disk
  // are good, and the same file opens below once the fault is gone.
  EXPECT_EQ(st.code, OrderStatus::Read);
  EXPECT_EQ(st.os_error, EIO);

  // The order holds its file exclusively while open.
  ASSERT_TRUE(Order::open("good.ntx", 5, o).ok());
  Order second;
  // The refusal is Open and not NotValid, as the content is not in question. It lasts until o is
  // closed, after which the same second object opens the file.
  st = Order::open("good.ntx", 5, second);
  EXPECT_EQ(st.code, OrderStatus::Open);
  EXPECT_EQ(os_code(st.os_error), 32);
  ASSERT_TRUE(o.close().ok());
  EXPECT_TRUE(Order::open("good.ntx", 5, second).ok());
}

TEST(OrderFile, CreateAndWriteFailuresComeBackWithTheirErrno) {
  ScratchDir dir;
  OrderBuilder b;
  ASSERT_TRUE(b.begin({KeyType::Character, 1, 0}, "c", false).ok());
  faults::reset();
  faults::arm(faults::Op::Create, 1, EACCES);
  OrderStatus st = b.create_file("x.ntx");
  EXPECT_EQ(st.code, OrderStatus::Create);
  EXPECT_EQ(st.os_error, EACCES);
  // A failed create leaves the builder as begin set it up, so the retry needs no second begin.
  ASSERT_TRUE(b.create_file("x.ntx").ok());  // the retry
  b.add("a");
  faults::arm(faults::Op::Write, 1, ENOSPC, true);  // a short write
  Order o;
  // finish fails but leaves o fit to be closed. That close returns ok although the file stays
  // invalid, so whether the index was saved has to be read from the status of finish.
  st = b.finish(o);
  faults::reset();
  EXPECT_EQ(st.code, OrderStatus::Write);
  EXPECT_EQ(st.os_error, ENOSPC);
  // What is on disk is not taken for a valid index.
  ASSERT_TRUE(o.close().ok());
  Order back;
  EXPECT_EQ(Order::open("x.ntx", 1, back).code, OrderStatus::NotValid);

  // Marking the file as changed is a write too.
  Order m = build_file("m.ntx", {KeyType::Character, 1, 0}, "c", {"a"});
  // The write that fails is the one that marks the file as changed, made by put before the new key
  // itself is written out. An error from put therefore does not mean that the order is unchanged:
  // it holds two keys, and the close succeeds once the fault is reset.
  faults::arm(faults::Op::Write, 1, EIO);
  st = m.put(2, "b");
  faults::reset();
  EXPECT_EQ(st.code, OrderStatus::Write);
  EXPECT_EQ(st.os_error, EIO);
  EXPECT_EQ(m.size(), 2u);  // the change itself is made
  EXPECT_TRUE(m.close().ok());
}

TEST(OrderFile, BeginRefusesShapesAndKeyTextsNoFileCouldHold) {
  OrderBuilder b;
  // begin applies the same limits as decode, 1 to 256 bytes and a plain name as key text, so a bad
  // shape is refused before a file is made. The other arguments are valid in each call, which ties
  // the code to one fault, and the last call shows that a refused begin does not spoil the
  // builder.
  EXPECT_EQ(b.begin({KeyType::Character, 0, 0}, "nr", false).code, OrderStatus::KeyWidth);
  EXPECT_EQ(b.begin({KeyType::Character, 257, 0}, "nr", false).code, OrderStatus::KeyWidth);
  EXPECT_EQ(b.begin({static_cast<KeyType>('M'), 10, 0}, "nr", false).code, OrderStatus::KeyType);
  EXPECT_EQ(b.begin({KeyType::Character, 10, 0}, "nr+fyear", false).code, OrderStatus::KeyText);
  EXPECT_EQ(b.begin({KeyType::Character, 10, 0}, "", false).code, OrderStatus::KeyText);
  EXPECT_TRUE(b.begin({KeyType::Character, 10, 0}, "nr", false).ok());
}

}  // namespace
}  // namespace tavix
