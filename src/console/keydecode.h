// Turning the bytes a terminal sends into key codes (floor 2, console).
//
// Shared by the real terminal and the plain back end. The decoder is fed the
// bytes as they arrive and hands out the keys that are complete; an escape
// sequence cut off between two reads waits in the decoder. Esc alone and the
// start of a sequence look the same, so the back end calls flush() when no
// further byte came within a short time (or the input ended): the bytes
// waiting then count as keys on their own (ESC is Esc).
//
// The mapping, for xterm-like terminals (the forms tmux, xterm, VTE and the
// Linux console send):
//
//   ESC [ A / B / C / D, ESC O A..D   Up 5, Down 24, Right 4, Left 19
//     with Ctrl (";5")               Ctrl+Right 2, Ctrl+Left 26 (Ctrl+Up/Down: other)
//   ESC [ H, ESC [ 1 ~, ESC [ 7 ~, ESC O H     Home 1 (with Ctrl: Ctrl+Home 29)
//   ESC [ F, ESC [ 4 ~, ESC [ 8 ~, ESC O F     End 6 (with Ctrl: Ctrl+End 23)
//   ESC [ 2 ~ Ins 22, ESC [ 3 ~ Del 7, ESC [ 5 ~ PgUp 18, ESC [ 6 ~ PgDn 3
//   ESC [ 7 ^ / ESC [ 8 ^ (rxvt)      Ctrl+Home 29 / Ctrl+End 23
//   ESC O P, ESC [ 1 1 ~, ESC [ [ A   F1 28; F2-F10 -1..-9, F11 -40, F12 -41
//   ESC [ Z                          Shift+Tab 271
//   ESC [ < b ; x ; y M              mouse report (SGR form): a left button
//                                    press is key::mouse_press(y - 1, x - 1);
//                                    releases, other buttons, the wheel and
//                                    motion give no key at all
//   ESC [ M b x y                    the same in the older form (three bytes,
//                                    each 32 above its value; x and y from 1)
//   ESC c, ESC C                     Alt+C 302 (a cancel key); ESC + other
//                                    letter: the Alt+letter code (ignored)
//   ESC + any other byte             Esc 27, then that byte as a key
//   ESC [ with over 32 bytes before  other 512 once; the sequence is dropped
//     its final byte                 up to its final byte, also when it
//                                    arrives in pieces
//   CR 13, LF 10, CR LF              Enter 13 (CR LF is one Enter)
//   the terminal's erase byte        Backspace 8 (normally 0x7F)
//   0x08 when the erase byte is 0x7F Ctrl+Backspace 127 (xterm sends ^H for
//                                    it; Ctrl+H gives the same byte and so 127)
//   other control bytes 1-26         their own code (Ctrl+A 1 ... Ctrl+Z 26)
//   UTF-8 characters (terminal)      their code page 437 byte, other when none
//   anything else                    key::kOther
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavix {

class KeyDecoder {
 public:
  struct Options {
    bool utf8 = true;            // typed characters arrive as UTF-8
    unsigned char erase = 0x7F;  // the byte the Backspace key sends
    bool ctrl_backspace = true;  // 0x08 is Ctrl+Backspace when erase is 0x7F
  };

  KeyDecoder() = default;
  explicit KeyDecoder(Options o) : opt_(o) {}

  // Feeds bytes; every complete key is appended to `out`.
  void feed(std::string_view bytes, std::vector<int>& out);
  // True while the start of a sequence waits for its remaining bytes.
  bool pending() const { return !pend_.empty(); }
  // No more bytes are coming soon: what waits becomes keys on its own.
  void flush(std::vector<int>& out);

 private:
  // Overlong: a sequence too long for any key, cut off at the end of the
  // bytes so far; it gives "other", and what follows of it is dropped.
  enum class Step { Key, Nothing, More, Overlong };
  Step decode_one(const unsigned char* p, std::size_t n, bool final, int& key,
                  std::size_t& used) const;
  Step sgr_mouse(const unsigned char* p, std::size_t n, bool final, int& key,
                 std::size_t& used) const;
  void drain(bool final, std::vector<int>& out);

  Options opt_{};
  std::string pend_;
  bool skip_lf_ = false;
  bool dropping_ = false;  // the rest of an over-long sequence is still coming
};

}  // namespace tavix
