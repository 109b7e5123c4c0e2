// The in-memory back end (floor 2, console): the console for tests.
//
// Keys come from a script the test fills; the screen is the model itself,
// inspected cell by cell through screen(). When the script is used up the
// input has ended, so a read ends as with Enter instead of waiting forever.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"

namespace tavix {

class MemoryBackend : public Backend {
 public:
  MemoryBackend(int rows, int cols, int cursor_row = 0, int cursor_col = 0)
      : rows_(rows), cols_(cols), cursor_row_(cursor_row), cursor_col_(cursor_col) {}

  // Keys the "user" has pressed; they arrive at the next poll.
  void press(int key) { keys_.push_back(key); }
  void press(std::initializer_list<int> keys) { keys_.insert(keys_.end(), keys); }
  // Typed characters, one key per byte.
  void type(std::string_view text) {
    for (unsigned char ch : text) keys_.push_back(ch);
  }
  // Keys that arrive only once the program waits for a key (one per wait).
  void press_when_waiting(int key) { later_.push_back(key); }

  int presents = 0;
  int bells = 0;
  struct Note {
    int row, col;
    std::string text;
  };
  std::vector<Note> notes;
  std::string line_bytes;  // everything line output handed to the screen

  int rows() const override { return rows_; }
  int cols() const override { return cols_; }
  void start_cursor(int& row, int& col) override {
    row = cursor_row_;
    col = cursor_col_;
  }
  void present(Screen& s) override;
  void bell() override { ++bells; }
  void line_text(std::string_view bytes, int, int) override { line_bytes.append(bytes); }
  void note(int row, int col, std::string_view text) override {
    notes.push_back(Note{row, col, std::string(text)});
  }
  void read_keys(std::vector<int>& out, int) override {
    out.insert(out.end(), keys_.begin(), keys_.end());
    keys_.clear();
  }
  void wait_keys() override {
    if (!later_.empty()) {
      keys_.push_back(later_.front());
      later_.pop_front();
    }
  }
  bool input_ended() const override { return keys_.empty() && later_.empty(); }
  void hand_back() override {}

 private:
  int rows_, cols_;
  int cursor_row_, cursor_col_;
  std::deque<int> keys_;
  std::deque<int> later_;
};

}  // namespace tavix
