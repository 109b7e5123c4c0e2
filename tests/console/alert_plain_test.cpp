// The alert without a terminal: its lines and choices in the transcript, its
// keys from standard input, and Quit when the input has ended.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "console/alert_fixture.h"
#include "console/console.h"
#include "console/errorsys.h"
#include "console/term_plain.h"
#include "core/callstack.h"

namespace tavix {
namespace {

// Runs one hand-over of the open error of ti.dbf on the plain back end with
// `input` as standard input; returns the transcript.
std::string transcript_of(const std::string& input, testing::Outcome& o, int hand_overs = 1) {
  int in[2], out[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(in[1]);
  console_start(make_plain_backend(in[0], out[1]));
  errorsys();
  for (int i = 0; i < hand_overs; ++i) {
    Error e = testing::ti_open_error();
    o = testing::hand_over(e);
  }
  console_hand_back();
  close(out[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  close(in[0]);
  set_error_handler(nullptr);
  errorlevel(0);
  return got;
}

const char kAlertLines[] =
    "Error DBFNTX/1001  Open error: ti.dbf\n"
    "(DOS Error 2)\n"
    "\n"
    "Quit    Retry    Default\n";

TEST(PlainAlert, EndOfInputQuits) {
  testing::Outcome o;
  EXPECT_EQ(transcript_of("", o), kAlertLines);
  EXPECT_TRUE(o.ended);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.stderr_bytes, "\r\nError DBFNTX/1001  Open error: ti.dbf (DOS Error 2)");
}

TEST(PlainAlert, KeysComeFromStandardInput) {
  testing::Outcome o;
  std::string t = transcript_of("d", o);
  EXPECT_FALSE(o.ended);
  EXPECT_EQ(o.answer, Answer::Default);
  EXPECT_EQ(t, kAlertLines);
  // Esc, then an arrow key and Enter: the alert twice, then Retry.
  t = transcript_of("\x1b\x1b[C\r", o);
  EXPECT_EQ(o.answer, Answer::Retry);
  EXPECT_EQ(t, std::string(kAlertLines) + "\n" + kAlertLines);
}

}  // namespace
}  // namespace tavix
