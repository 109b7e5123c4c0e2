// Test support for the error alert: an in-memory console whose waits for a
// key can look at the screen (or raise errors) while the alert is shown, and
// that records the switches of mouse reporting.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/errorsys.h"
#include "console/screen.h"
#include "console/term_memory.h"
#include "core/callstack.h"
#include "core/error.h"
#include "output/endrun.h"

namespace tavix::testing {

class AlertBackend : public MemoryBackend {
 public:
  using MemoryBackend::MemoryBackend;

  // Called at every wait for a key, with the number of the wait (from 1),
  // before the next key of press_when_waiting() arrives.
  std::function<void(int)> on_wait;
  int waits = 0;
  bool mouse = false;
  int mouse_switched_on = 0;

  void wait_keys() override {
    const int n = ++waits;
    if (on_wait) on_wait(n);
    MemoryBackend::wait_keys();
  }
  void mouse_reporting(bool on) override {
    mouse = on;
    if (on) ++mouse_switched_on;
  }
};

// The screen and cursor at one moment.
struct Snapshot {
  std::vector<Cell> cells;
  int cols = 0;
  int cursor_row = 0, cursor_col = 0, cursor_shape = 0;
  bool mouse = false;

  const Cell& at(int r, int c) const { return cells[static_cast<std::size_t>(r * cols + c)]; }
  std::string text(int r, int c, int n) const {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(at(r, c + i).ch));
    return s;
  }
  bool operator==(const Snapshot&) const = default;
};

inline Snapshot snapshot(const AlertBackend* b = nullptr) {
  const Screen& s = screen();
  Snapshot shot;
  shot.cols = s.cols();
  for (int r = 0; r < s.rows(); ++r)
    for (int c = 0; c < s.cols(); ++c) shot.cells.push_back(s.at(r, c));
  shot.cursor_row = s.cursor_row;
  shot.cursor_col = s.cursor_col;
  shot.cursor_shape = s.cursor_shape;
  shot.mouse = b != nullptr && b->mouse;
  return shot;
}

// The open error of ti.dbf as opening a missing table raises it.
inline Error ti_open_error() {
  Error e{.subsystem = "DBFNTX",
          .gencode = kOpenError,
          .subcode = 1001,
          .filename = "ti.dbf",
          .oscode = 2,
          .can_retry = true,
          .can_default = true};
  return e;
}

// What a hand-over ended with: the handler's answer, or the end of the run
// with its status and what went to standard error.
struct Outcome {
  bool ended = false;
  int status = 0;
  Answer::Kind answer = Answer::Default;
  std::string stderr_bytes;
};

inline Outcome hand_over(Error& e) {
  Outcome o;
  ::testing::internal::CaptureStderr();
  try {
    o.answer = raise(e).kind;
  } catch (const RunEnd& end) {
    o.ended = true;
    o.status = end.status;
  } catch (...) {
    o.stderr_bytes = ::testing::internal::GetCapturedStderr();
    throw;
  }
  o.stderr_bytes = ::testing::internal::GetCapturedStderr();
  return o;
}

// A console on the alert back end with the default handler installed and a
// screen full of distinct cells, so that a restored screen shows.
class AlertTest : public ::testing::Test {
 protected:
  void SetUp() override { start(25, 80); }
  void TearDown() override {
    console_hand_back();
    set_error_handler(nullptr);
    callstack().reset();
    errorlevel(0);
    set_neterr(false);
  }

  void start(int rows, int cols) {
    console_hand_back();
    auto b = std::make_unique<AlertBackend>(rows, cols);
    backend = b.get();
    console_start(std::move(b));
    errorsys();
    errorlevel(0);
    Screen& s = screen();
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c)
        s.put(r, c, Cell{static_cast<unsigned char>('a' + (r * 7 + c) % 26), kStandardColor});
    s.cursor_row = 5;
    s.cursor_col = 7;
    s.cursor_shape = 1;
    s.show();
  }

  // The screen at every wait for a key.
  void record_waits() {
    backend->on_wait = [this](int) { shots.push_back(snapshot(backend)); };
  }

  AlertBackend* backend = nullptr;
  std::vector<Snapshot> shots;
};

}  // namespace tavix::testing
