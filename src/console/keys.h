// Key codes: what INKEY returns for each key (floor 2, console).
//
// Several keys share a code (Home and Ctrl+A are both 1), because the codes
// are what the read and the wait prompt act on. Keys the system gives no
// meaning to still get a code, so that "any key" ends a wait.
#pragma once

namespace tavix::key {

constexpr int kHome = 1;       // also Ctrl+A
constexpr int kCtrlRight = 2;  // also Ctrl+B
constexpr int kPgDn = 3;       // also Ctrl+C as a key code (the break key is a signal)
constexpr int kRight = 4;      // also Ctrl+D
constexpr int kUp = 5;         // also Ctrl+E
constexpr int kEnd = 6;        // also Ctrl+F
constexpr int kDel = 7;        // also Ctrl+G
constexpr int kBackspace = 8;  // also Ctrl+H
constexpr int kTab = 9;        // also Ctrl+I
constexpr int kEnter = 13;     // also Ctrl+M
constexpr int kPgUp = 18;      // also Ctrl+R
constexpr int kLeft = 19;      // also Ctrl+S
constexpr int kCtrlT = 20;
constexpr int kCtrlU = 21;
constexpr int kIns = 22;      // also Ctrl+V
constexpr int kCtrlEnd = 23;  // also Ctrl+W
constexpr int kDown = 24;     // also Ctrl+X
constexpr int kCtrlY = 25;
constexpr int kCtrlLeft = 26;  // also Ctrl+Z
constexpr int kEsc = 27;
constexpr int kF1 = 28;
constexpr int kCtrlHome = 29;
constexpr int kCtrlBackspace = 127;
constexpr int kShiftTab = 271;
constexpr int kAltC = 302;  // a cancel key: never stored, never returned

// Function keys F2-F10 and F11/F12, and Alt+letter, carry codes of their own
// that the system never acts on.
constexpr int kF2 = -1;  // F2..F10 are -1..-9
constexpr int kF11 = -40;
constexpr int kF12 = -41;
// Any other key the terminal reports (Ctrl+Up, Alt+arrow, an unknown sequence).
constexpr int kOther = 512;

// The code of Alt+<letter> ('a'..'z'), 0 for other bytes.
int alt_letter(int ch);

// A left mouse button press on a screen cell. Only the error alert asks the
// terminal for mouse reports, and only while it is shown; INKEY reads the
// keyboard alone and passes over these. Rows and columns from 0, at most
// kMouseColumns - 1.
constexpr int kMouseBase = 1 << 24;
constexpr int kMouseColumns = 1 << 12;
constexpr int mouse_press(int row, int col) {
  return kMouseBase + row * kMouseColumns + col;
}
constexpr bool is_mouse(int code) {
  return code >= kMouseBase;
}
constexpr int mouse_row(int code) {
  return (code - kMouseBase) / kMouseColumns;
}
constexpr int mouse_col(int code) {
  return (code - kMouseBase) % kMouseColumns;
}

}  // namespace tavix::key
