// The key decoder: terminal byte sequences to key codes.
#include "console/keydecode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"
#include "support/case_names.h"

namespace tavix {
namespace {

// The flush stands for the pause after the last byte: it releases what feed holds back, such as a
// lone ESC that could still begin a sequence.
std::vector<int> decode(const std::string& bytes, KeyDecoder::Options o = {}) {
  KeyDecoder d(o);
  std::vector<int> out;
  d.feed(bytes, out);
  d.flush(out);
  return out;
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<int> keys;
};
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class TerminalKeys : public ::testing::TestWithParam<Case> {};

TEST_P(TerminalKeys, Decode) {
  EXPECT_EQ(decode(GetParam().bytes), GetParam().keys) << GetParam().name;
}

// The literals for Alt+C and ESC 3 are split because c, C and 3 are hexadecimal digits and would
// otherwise join the \x1b escape. Parameter 5 after the semicolon means Ctrl, and a combination
// with no code of its own, such as Ctrl+Up, yields one kOther rather than a plain Up. In the form
// ending in u, 99 is the character c and 3 means Alt. UTF-8 characters become code page bytes, so
// a umlaut gives 132, and a character without a mapping gives kOther.
INSTANTIATE_TEST_SUITE_P(
    Table, TerminalKeys,
    ::testing::Values(
        Case{"up", "\x1b[A", {key::kUp}}, Case{"down", "\x1b[B", {key::kDown}},
        Case{"right", "\x1b[C", {key::kRight}}, Case{"left", "\x1b[D", {key::kLeft}},
        Case{"ss3 up", "\x1bOA", {key::kUp}}, Case{"ctrl right", "\x1b[1;5C", {key::kCtrlRight}},
        Case{"ctrl left", "\x1b[1;5D", {key::kCtrlLeft}},
        Case{"ctrl up is other", "\x1b[1;5A", {key::kOther}}, Case{"home", "\x1b[H", {key::kHome}},
        Case{"home tilde", "\x1b[1~", {key::kHome}}, Case{"home rxvt", "\x1b[7~", {key::kHome}},
        Case{"end", "\x1b[F", {key::kEnd}}, Case{"end tilde", "\x1b[4~", {key::kEnd}},
        Case{"ss3 end", "\x1bOF", {key::kEnd}}, Case{"ctrl home", "\x1b[1;5H", {key::kCtrlHome}},
        Case{"ctrl end", "\x1b[1;5F", {key::kCtrlEnd}},
        Case{"ctrl end rxvt", "\x1b[8^", {key::kCtrlEnd}}, Case{"ins", "\x1b[2~", {key::kIns}},
        Case{"del", "\x1b[3~", {key::kDel}}, Case{"pgup", "\x1b[5~", {key::kPgUp}},
        Case{"pgdn", "\x1b[6~", {key::kPgDn}}, Case{"f1 ss3", "\x1bOP", {key::kF1}},
        Case{"f1 tilde", "\x1b[11~", {key::kF1}}, Case{"f1 linux", "\x1b[[A", {key::kF1}},
        Case{"f2", "\x1bOQ", {key::kF2}}, Case{"f12", "\x1b[24~", {key::kF12}},
        Case{"shift tab", "\x1b[Z", {key::kShiftTab}},
        Case{"alt c",
             "\x1b"
             "c",
             {key::kAltC}},
        Case{"alt C",
             "\x1b"
             "C",
             {key::kAltC}},
        Case{"alt x", "\x1bx", {301}}, Case{"esc alone", "\x1b", {key::kEsc}},
        Case{"esc esc", "\x1b\x1b", {key::kEsc, key::kEsc}},
        Case{"esc then digit",
             "\x1b"
             "3",
             {key::kEsc, '3'}},
        Case{"esc then enter", "\x1b\r", {key::kEsc, key::kEnter}}, Case{"cr", "\r", {key::kEnter}},
        Case{"lf", "\n", {key::kEnter}}, Case{"cr lf is one enter", "\r\n", {key::kEnter}},
        Case{"lf lf", "\n\n", {key::kEnter, key::kEnter}},
        Case{"backspace", "\x7f", {key::kBackspace}},
        Case{"ctrl backspace", "\x08", {key::kCtrlBackspace}}, Case{"ctrl a", "\x01", {key::kHome}},
        Case{"ctrl s", "\x13", {key::kLeft}}, Case{"ctrl y", "\x19", {key::kCtrlY}},
        Case{"tab", "\t", {key::kTab}}, Case{"letters", "x3 ", {'x', '3', ' '}},
        Case{"utf8 a umlaut", "\xc3\xa4", {132}}, Case{"utf8 box corner", "\xe2\x94\x8c", {218}},
        Case{"utf8 unmapped", "\xe2\x82\xac", {key::kOther}},
        Case{"stray continuation byte", "\x80", {0x80}},
        Case{"unknown csi", "\x1b[200~", {key::kOther}},
        Case{"csi u alt c", "\x1b[99;3u", {key::kAltC}},
        Case{"overlong sequence dropped", "\x1b[" + std::string(40, '1') + "~", {key::kOther}}),
    testing::CaseName());

TEST(KeyDecoder, SequenceSplitAcrossReadsWaits) {
  KeyDecoder d;
  std::vector<int> out;
  d.feed("\x1b", out);
  // After ESC alone the decoder can't tell the Esc key from the start of an arrow key, so it gives
  // out nothing and reports itself pending.
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.pending());
  d.feed("[", out);
  EXPECT_TRUE(out.empty());
  d.feed("Ax", out);
  EXPECT_EQ(out, (std::vector<int>{key::kUp, 'x'}));
  EXPECT_FALSE(d.pending());
}

TEST(KeyDecoder, UnfinishedSequenceFlushedAsKeys) {
  KeyDecoder d;
  std::vector<int> out;
  d.feed("\x1b[1;", out);
  d.flush(out);
  ASSERT_FALSE(out.empty());
  // Only the first key is fixed here: the held ESC must come out as Esc, and nothing may stay
  // behind to join the next input.
  EXPECT_EQ(out.front(), key::kEsc);
  EXPECT_FALSE(d.pending());
}

TEST(KeyDecoder, CrLfSplitAcrossReadsIsOneEnter) {
  KeyDecoder d;
  std::vector<int> out;
  d.feed("\r", out);
  // An LF is Enter by itself, so to drop this one the decoder has to remember across feeds that a
  // CR came just before.
  d.feed("\n3", out);
  EXPECT_EQ(out, (std::vector<int>{key::kEnter, '3'}));
}

TEST(KeyDecoder, PlainInputTakesBytesAsTheyAre) {
  // With these options the two bytes of a umlaut stay two keys instead of becoming 132, and 0x08,
  // by default Ctrl+Backspace, is Backspace like 0x7F.
  KeyDecoder::Options plain{false, 0x7F, false};
  EXPECT_EQ(decode("\xc3\xa4", plain), (std::vector<int>{0xC3, 0xA4}));
  EXPECT_EQ(decode("\x08\x7f", plain), (std::vector<int>{key::kBackspace, key::kBackspace}));
}

TEST(KeyDecoder, EraseByteOfTheTerminalIsBackspace) {
  KeyDecoder::Options caret_h{true, 0x08, true};
  EXPECT_EQ(decode("\x08\x7f", caret_h), (std::vector<int>{key::kBackspace, key::kBackspace}));
}

// A sequence too long for any key is dropped whole however the reads cut it:
// its rest must not turn into typed characters (found by the fuzz target,
// with a CSI of 53 parameter bytes cut after the first 32).
TEST(KeyDecoder, OverlongSequenceDroppedWholeWhereverReadsCutIt) {
  struct Stream {
    std::string bytes;
    std::vector<int> keys;
  };
  // Each stream ends in a byte that must still be typed. In the first, 0xEE can't belong to a CSI
  // sequence, so it ends the dropping and counts as a key; in the others ~ or M closes the
  // sequence.
  const Stream streams[] = {
      {"\x1b[" + std::string(53, ':') + "\xee", {key::kOther, 0xEE}},
      {"\x1b[" + std::string(40, '1') + "~x", {key::kOther, 'x'}},
      {"\x1b[<" + std::string(40, '1') + ";2;3Mz", {key::kOther, 'z'}},
      {"\x1b[" + std::string(31, '1') + "~y", {key::kOther, 'y'}},
  };
  for (const Stream& s : streams) {
    ASSERT_EQ(decode(s.bytes), s.keys) << s.bytes;
    // Each cut leaves two non-empty parts, and no flush comes between them, as a flush would end
    // the dropping and let the rest through as typed keys.
    for (std::size_t cut = 1; cut < s.bytes.size(); ++cut) {
      KeyDecoder d;
      std::vector<int> out;
      d.feed(s.bytes.substr(0, cut), out);
      d.feed(s.bytes.substr(cut), out);
      d.flush(out);
      EXPECT_EQ(out, s.keys) << "cut after " << cut << " of " << s.bytes;
    }
    KeyDecoder d;
    std::vector<int> out;
    for (char c : s.bytes) d.feed(std::string(1, c), out);
    d.flush(out);
    EXPECT_EQ(out, s.keys) << "byte by byte: " << s.bytes;
  }
}

TEST(KeyDecoder, AfterAPauseTheRestOfAnOverlongSequenceIsTyped) {
  KeyDecoder d;
  std::vector<int> out;
  d.feed("\x1b[" + std::string(40, '1'), out);
  // The flush gives up the sequence: it has counted as one kOther, and digits that come later are
  // taken as typed.
  d.flush(out);
  d.feed("12", out);
  EXPECT_EQ(out, (std::vector<int>{key::kOther, '1', '2'}));
}

}  // namespace
}  // namespace tavix
