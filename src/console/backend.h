// The console back ends' interface (floor 2, console).
//
// The screen model (screen.h) is the truth; a back end mirrors it somewhere
// and supplies the keys. Three exist: the real terminal (term_tty.cpp), the
// plain back end for when standard input or output is not a terminal
// (term_plain.cpp), and the in-memory one the tests drive (term_memory.h).
#pragma once

#include <string_view>
#include <vector>

namespace tavix {

class Screen;

class Backend {
 public:
  virtual ~Backend() = default;

  // The screen size, fixed for the run.
  virtual int rows() const = 0;
  virtual int cols() const = 0;
  // Where the console's cursor stands when the program takes it over.
  virtual void start_cursor(int& row, int& col) {
    row = 0;
    col = 0;
  }

  // Shows what changed on the screen since the last call (Screen's damage:
  // the whole-screen scroll and the changed cells); called after every
  // operation. The back end clears the damage.
  virtual void present(Screen& s) = 0;
  virtual void bell() {}
  // While the error alert is shown, a left mouse press on a choice counts:
  // the back end asks its console for mouse reports, which arrive among the
  // keys as key::mouse_press codes, and stops asking once the alert is gone.
  // The switch goes out with the next present().
  virtual void mouse_reporting(bool /*on*/) {}

  // For a transcript: the bytes line output hands to the screen, and a
  // positioned text that belongs on a line of its own (the question, the
  // answer a read took, the lines of an alert). The cursor is where the
  // text ended.
  virtual void line_text(std::string_view /*bytes*/, int /*row*/, int /*col*/) {}
  virtual void note(int /*row*/, int /*col*/, std::string_view /*text*/) {}

  // Appends the keys that have arrived to `out`, without waiting. `room` is
  // the free space of the type-ahead buffer: keys pressed on a keyboard are
  // handed over all the same (those beyond it are lost), while a back end
  // whose keys wait in a pipe keeps the rest there for later.
  virtual void read_keys(std::vector<int>& out, int room) = 0;
  // Waits until a key may have arrived, a signal came or the input ended.
  virtual void wait_keys() = 0;
  // True when no key can come any more (standard input ended).
  virtual bool input_ended() const = 0;

  // Hands the console back as it was taken over; the screen keeps its content.
  virtual void hand_back() = 0;
};

}  // namespace tavix
