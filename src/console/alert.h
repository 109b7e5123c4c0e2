// The error alert, ALERT(message, choices) (floor 2, console).
//
// A box in the middle of the screen, in bright white on red, with the
// message lines centred in it and a row of choices, the current one in
// bright white on blue. The user moves between the choices with the arrow
// keys and Tab, chooses with Enter, the space bar, the first letter of a
// choice or a left mouse press on its text, or leaves with Esc. The screen
// under the box, the cursor position and the cursor shape are given back
// when it closes with a choice (or Esc). A cancel key while it is shown is
// no choice: the run ends at once and the box stays on the screen, as the
// end of the run leaves the screen as it is.
//
// Every step is one write to the terminal: the box with the switch to mouse
// reports, each redraw of the choices, the restored screen with the switch
// back. On a screen of 4 rows or fewer, or 4 columns or fewer, there is no
// room for a box: the message and the choices go through screen text output
// and the first letter of a choice chooses it.
//
// When no key can come any more (standard input has ended), the first choice
// is taken: the error handler puts Quit first, so a run without input ends
// instead of waiting forever.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavix {

constexpr unsigned char kAlertColor = 79;         // W+/R: the box and its choices
constexpr unsigned char kAlertCurrentColor = 31;  // W+/B: the current choice

// Where an alert stands on a screen of rows x cols.
struct AlertLayout {
  std::vector<std::string> lines;  // the message lines shown (at most rows - 4)
  int width = 0;                   // W: the box's inside less its margins
  int choices_width = 0;           // C
  int top = 0, left = 0, bottom = 0, right = 0;
  int choices_row = 0;
  std::vector<int> choice_cols;  // the column of each choice's leading blank
  std::vector<int> line_cols;    // the column of each message line
};

// The message's lines: every ";" starts a new line; a line longer than the
// preferred width (3 x cols - 12) / 4 is broken at its last blank within that
// width, else one longer than cols - 4 at its first blank within cols - 4,
// else after cols - 4 characters. The blank at a break is dropped.
std::vector<std::string> alert_lines(std::string_view text, int cols);

AlertLayout alert_layout(std::string_view text, const std::vector<std::string>& choices, int rows,
                         int cols);

// ALERT: shows the alert and returns the number of the chosen choice (from
// 1), 0 for Esc. It runs under a call-stack frame named ALERT; `frame_name`
// lets the error handler give that frame a name of its own, by which its
// reports know the level as the handler's.
int alert(std::string_view text, const std::vector<std::string>& choices,
          const char* frame_name = "ALERT");

}  // namespace tavix
