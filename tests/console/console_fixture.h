// Test support: a console on the in-memory back end for one test, with the
// run's state (memory variables, line output, call stack) reset around it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/console.h"
#include "console/getfield.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/term_memory.h"
#include "core/callstack.h"
#include "core/memvar.h"
#include "core/poll.h"
#include "output/lineout.h"

namespace tavix::testing {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { start(25, 80); }
  void TearDown() override {
    console_hand_back();
    memvars().clear();
    set(17, true);
    set(18, false);
    close_alternate_file();
    callstack().reset();
    g_break_signal = 0;
  }

  void start(int rows, int cols, int cursor_row = 0, int cursor_col = 0) {
    auto b = std::make_unique<MemoryBackend>(rows, cols, cursor_row, cursor_col);
    backend = b.get();
    console_start(std::move(b));
  }

  // The bytes of row r, without the trailing blanks.
  static std::string text(int r) {
    std::string s = screen().row_text(r);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  static std::pair<int, int> cursor() { return {row(), col()}; }

  MemoryBackend* backend = nullptr;
};

}  // namespace tavix::testing
