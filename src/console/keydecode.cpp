// The key decoder: escape sequences, control bytes and UTF-8 to key codes.
#include "console/keydecode.h"

#include <algorithm>

#include "console/cp437.h"
#include "console/keys.h"

namespace tavix {

int key::alt_letter(int ch) {
  // The Alt codes follow the keyboard rows: Q..P 272-281, A..L 286-294, Z..M 300-306.
  static constexpr const char* kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr int kBase[] = {272, 286, 300};
  if (ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
  for (int r = 0; r < 3; ++r)
    for (int i = 0; kRows[r][i] != '\0'; ++i)
      if (kRows[r][i] == ch) return kBase[r] + i;
  return 0;
}

namespace {

constexpr std::size_t kMaxSequence = 32;

// The xterm modifier parameter m (1 + shift 1 + alt 2 + ctrl 4).
struct Mods {
  bool alt = false;
  bool ctrl = false;
};
Mods mods_of(int param) {
  Mods m;
  if (param >= 2) {
    int bits = param - 1;
    m.alt = (bits & 2) != 0;
    m.ctrl = (bits & 4) != 0;
  }
  return m;
}

int cursor_key(unsigned char final, Mods m) {
  if (m.alt) return key::kOther;
  switch (final) {
    case 'A':
      return m.ctrl ? key::kOther : key::kUp;
    case 'B':
      return m.ctrl ? key::kOther : key::kDown;
    case 'C':
      return m.ctrl ? key::kCtrlRight : key::kRight;
    case 'D':
      return m.ctrl ? key::kCtrlLeft : key::kLeft;
    case 'H':
      return m.ctrl ? key::kCtrlHome : key::kHome;
    case 'F':
      return m.ctrl ? key::kCtrlEnd : key::kEnd;
    case 'P':
      return m.ctrl ? key::kOther : key::kF1;
    case 'Q':
      return key::kF2;
    case 'R':
      return key::kF2 - 1;
    case 'S':
      return key::kF2 - 2;
    default:
      return key::kOther;
  }
}

int function_key(int n) {
  // F1..F12 by their number; -1..-9 for F2..F10 follow the console's codes.
  if (n == 1) return key::kF1;
  if (n >= 2 && n <= 10) return key::kF2 - (n - 2);
  if (n == 11) return key::kF11;
  if (n == 12) return key::kF12;
  return key::kOther;
}

int tilde_key(int n, Mods m) {
  if (m.alt) return key::kOther;
  switch (n) {
    case 1:
    case 7:
      return m.ctrl ? key::kCtrlHome : key::kHome;
    case 4:
    case 8:
      return m.ctrl ? key::kCtrlEnd : key::kEnd;
    case 2:
      return m.ctrl ? key::kOther : key::kIns;
    case 3:
      return m.ctrl ? key::kOther : key::kDel;
    case 5:
      return m.ctrl ? key::kOther : key::kPgUp;
    case 6:
      return m.ctrl ? key::kOther : key::kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return function_key(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return function_key(n - 11);
    case 23:
    case 24:
      return function_key(n - 12);
    default:
      return key::kOther;
  }
}

// CSI <code> ; <mods> u: the form some terminals use for keys they cannot
// otherwise tell apart.
int csi_u_key(int code, Mods m) {
  if (m.alt) {
    int a = key::alt_letter(code);
    return a != 0 ? a : key::kOther;
  }
  if (m.ctrl) {
    if (code >= 'a' && code <= 'z') return code - 'a' + 1;
    if (code >= 'A' && code <= 'Z') return code - 'A' + 1;
    return code == 127 ? key::kCtrlBackspace : key::kOther;
  }
  if (code == 127) return key::kBackspace;
  if (code == 9 || code == 13 || code == 27 || (code >= 32 && code < 127)) return code;
  int b = cp437_from_unicode(static_cast<char32_t>(code));
  return b >= 0 ? b : key::kOther;
}

// The mouse button code with the modifier bits (shift 4, meta 8, ctrl 16)
// cleared: 0 is the left button pressed; 32 marks motion, 64 the wheel.
bool left_press(int button) {
  return (button & ~(4 | 8 | 16)) == 0;
}

int mouse_cell(int row1, int col1) {
  auto cell = [](int v) { return std::max(0, std::min(v - 1, key::kMouseColumns - 1)); };
  return key::mouse_press(cell(row1), cell(col1));
}

}  // namespace

// ESC [ < button ; column ; row, then M for a press or m for a release.
KeyDecoder::Step KeyDecoder::sgr_mouse(const unsigned char* p, std::size_t n, bool final, int& k,
                                       std::size_t& used) const {
  int v[3] = {0, 0, 0};
  int np = 0;
  std::size_t i = 3;
  while (i < n && i <= kMaxSequence && ((p[i] >= '0' && p[i] <= '9') || p[i] == ';')) {
    if (p[i] == ';') {
      ++np;
    } else if (np < 3 && v[np] < 100000) {
      v[np] = v[np] * 10 + (p[i] - '0');
    }
    ++i;
  }
  if (i > kMaxSequence) {  // no report is this long: dropped, the rest of it as it comes
    used = i;
    k = key::kOther;
    return Step::Overlong;
  }
  if (i == n) {
    if (!final) return Step::More;
    used = n;  // a report cut off for good: dropped whole, not typed as keys
    return Step::Nothing;
  }
  const bool fin = i < n && p[i] >= 0x40 && p[i] <= 0x7E;
  used = fin ? i + 1 : i;
  if (!fin || np != 2 || (p[i] != 'M' && p[i] != 'm')) {
    k = key::kOther;
    return Step::Key;
  }
  if (p[i] == 'm' || !left_press(v[0])) return Step::Nothing;
  k = mouse_cell(v[2], v[1]);
  return Step::Key;
}

KeyDecoder::Step KeyDecoder::decode_one(const unsigned char* p, std::size_t n, bool final, int& k,
                                        std::size_t& used) const {
  const unsigned char b = p[0];
  used = 1;

  if (b == 0x1B) {
    if (n == 1) {
      if (!final) return Step::More;
      k = key::kEsc;
      return Step::Key;
    }
    const unsigned char b1 = p[1];
    if (b1 == '[' || b1 == 'O') {
      // CSI or SS3: parameters and intermediates, then one final byte.
      std::size_t i = 2;
      if (b1 == '[' && n > 2 && p[2] == '<') return sgr_mouse(p, n, final, k, used);
      if (b1 == '[' && n > 2 && p[2] == 'M') {  // ESC [ M b x y
        if (n < 6) {
          if (!final) return Step::More;
          used = n;
          return Step::Nothing;
        }
        used = 6;
        if (!left_press(p[3] - 32)) return Step::Nothing;
        k = mouse_cell(p[5] - 32, p[4] - 32);
        return Step::Key;
      }
      if (b1 == '[' && n > 2 && p[2] == '[') {  // Linux console F1-F5: ESC [ [ A..E
        if (n < 4) {
          if (!final) return Step::More;
          k = key::kEsc;
          return Step::Key;
        }
        used = 4;
        k = (p[3] >= 'A' && p[3] <= 'E') ? function_key(p[3] - 'A' + 1) : key::kOther;
        return Step::Key;
      }
      int params[2] = {0, 0};
      int np = 0;
      bool any_digit = false;
      while (i < n && p[i] >= 0x20 && p[i] <= 0x3F) {
        if (p[i] >= '0' && p[i] <= '9') {
          if (np < 2 && params[np] < 100000) params[np] = params[np] * 10 + (p[i] - '0');
          any_digit = true;
        } else if (p[i] == ';') {
          ++np;
        }
        ++i;
      }
      if (i > kMaxSequence) {  // not a key sequence: drop it with its final byte
        used = (i < n && p[i] >= 0x40 && p[i] <= 0x7E) ? i + 1 : i;
        k = key::kOther;
        // Cut off by the end of a read: its rest is dropped when it arrives.
        return i == n ? Step::Overlong : Step::Key;
      }
      if (i == n) {
        if (!final) return Step::More;
        if (n == 2) {  // ESC [ or ESC O cut off: Alt+[ / Alt+O
          used = 2;
          k = b1 == 'O' ? key::alt_letter('o') : key::kOther;
          return Step::Key;
        }
        k = key::kEsc;
        return Step::Key;
      }
      const unsigned char fin = p[i];
      if (fin < 0x40 || fin > 0x7E) {  // broken sequence: Esc, the rest as keys
        k = key::kEsc;
        return Step::Key;
      }
      used = i + 1;
      if (b1 == 'O') {
        // SS3, possibly with a modifier digit (ESC O 5 C).
        Mods m = mods_of(any_digit ? params[0] : 0);
        if (fin == 'M') {
          k = key::kEnter;
        } else {
          k = cursor_key(fin, m);
        }
        return Step::Key;
      }
      Mods m = mods_of(params[1]);
      switch (fin) {
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'H':
        case 'F':
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
          k = cursor_key(fin, m);
          break;
        case 'Z':
          k = key::kShiftTab;
          break;
        case '~':
          k = tilde_key(params[0], m);
          break;
        case '^':  // rxvt: Ctrl with the editing keys
          k = params[0] == 7 ? key::kCtrlHome : params[0] == 8 ? key::kCtrlEnd : key::kOther;
          break;
        case 'u':
          k = csi_u_key(params[0], m);
          break;
        default:
          k = key::kOther;
          break;
      }
      return Step::Key;
    }
    if ((b1 >= 'a' && b1 <= 'z') || (b1 >= 'A' && b1 <= 'Z')) {
      used = 2;
      k = key::alt_letter(b1);
      return Step::Key;
    }
    k = key::kEsc;  // Esc followed by a key of its own
    return Step::Key;
  }

  if (b == 0x0D) {
    k = key::kEnter;
    return Step::Key;
  }
  if (b == 0x0A) {
    if (skip_lf_) return Step::Nothing;
    k = key::kEnter;
    return Step::Key;
  }
  if (b == opt_.erase) {
    k = key::kBackspace;
    return Step::Key;
  }
  if (b == 0x08) {
    k = (opt_.ctrl_backspace && opt_.erase == 0x7F) ? key::kCtrlBackspace : key::kBackspace;
    return Step::Key;
  }
  if (b == 0x7F) {
    k = key::kBackspace;
    return Step::Key;
  }
  if (b >= 1 && b <= 26) {
    k = b;
    return Step::Key;
  }
  if (b < 0x20) {
    k = key::kOther;
    return Step::Key;
  }
  if (b < 0x80 || !opt_.utf8) {
    k = b;
    return Step::Key;
  }
  // UTF-8: a typed character becomes its code page 437 byte.
  std::size_t len = b >= 0xC2 && b <= 0xDF   ? 2
                    : b >= 0xE0 && b <= 0xEF ? 3
                    : b >= 0xF0 && b <= 0xF4 ? 4
                                             : 0;
  if (len == 0) {  // not UTF-8: the byte as it is
    k = b;
    return Step::Key;
  }
  if (n < len) {
    for (std::size_t j = 1; j < n; ++j)
      if ((p[j] & 0xC0) != 0x80) {
        k = b;
        return Step::Key;
      }
    if (!final) return Step::More;
    k = b;
    return Step::Key;
  }
  char32_t cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t j = 1; j < len; ++j) {
    if ((p[j] & 0xC0) != 0x80) {
      k = b;
      return Step::Key;
    }
    cp = (cp << 6) | (p[j] & 0x3F);
  }
  used = len;
  int byte = cp437_from_unicode(cp);
  k = byte >= 0 ? byte : key::kOther;
  return Step::Key;
}

void KeyDecoder::drain(bool final, std::vector<int>& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(pend_.data());
  std::size_t at = 0;
  while (at < pend_.size()) {
    if (dropping_) {
      // The rest of an over-long sequence: its parameter bytes, and its
      // final byte, which ends it; any other byte ends it and is a key.
      const unsigned char b = p[at];
      if (b >= 0x20 && b <= 0x7E) {
        ++at;
        dropping_ = b <= 0x3F;
        skip_lf_ = false;
        continue;
      }
      dropping_ = false;
    }
    int k = 0;
    std::size_t used = 1;
    Step s = decode_one(p + at, pend_.size() - at, final, k, used);
    if (s == Step::More) break;
    bool cr = p[at] == 0x0D;
    at += used;
    if (s == Step::Key || s == Step::Overlong) out.push_back(k);
    dropping_ = s == Step::Overlong;
    skip_lf_ = cr;
  }
  pend_.erase(0, at);
}

void KeyDecoder::feed(std::string_view bytes, std::vector<int>& out) {
  pend_.append(bytes);
  drain(false, out);
}

void KeyDecoder::flush(std::vector<int>& out) {
  drain(true, out);
  dropping_ = false;  // after a pause, bytes are keys again
}

}  // namespace tavix
