// The hand-over of an error: TRIES, the answers an error allows, the
// unrecoverable errors 9001-9003, errors raised while an alert is shown, and
// the report's call levels; OUTERR, PROCNAME, PROCLINE, ERRORLEVEL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/alert.h"
#include "console/alert_fixture.h"
#include "console/keys.h"
#include "core/valueops.h"
#include "support/error_recorder.h"
#include "support/scratch_dir.h"

namespace tavix {
namespace {

using testing::is_error;

using testing::AlertTest;
using testing::hand_over;
using testing::Outcome;
using testing::Snapshot;
using testing::snapshot;
using testing::ti_open_error;

// A handler that answers with a fixed value and counts its calls.
Value g_reply;
int g_calls = 0;
// Answers without looking at the error, so that raise alone decides whether the answer fits the
// error's flags.
Value fixed_reply(Error&) {
  ++g_calls;
  return g_reply;
}

// Puts fixed_reply in place for each test. g_reply keeps its value from one test to the next, so a
// test that lets the handler run sets it before its first raise.
class HandOver : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls = 0;
    set_error_handler(&fixed_reply);
  }
  void TearDown() override {
    set_error_handler(nullptr);
    callstack().reset();
  }
};

Error permits(bool retry, bool deflt, bool substitute = false) {
  Error e{.subsystem = "BASE",
          .gencode = kArgumentError,
          .subcode = 1,
          .can_retry = retry,
          .can_default = deflt,
          .can_substitute = substitute};
  return e;
}

// Takes the error by value, so a caller can pass the temporary from permits while raise still gets
// a named object. The result is 0 when raise returns, so an accepted answer fails the comparison
// with 9001.
int unrecoverable_code(Error e) {
  try {
    raise(e);
  } catch (const Unrecoverable& u) {
    return u.code;
  }
  return 0;
}

TEST_F(HandOver, AnswersTheErrorAllows) {
  g_reply = Value::logical(true);
  Error retry = permits(true, false);
  EXPECT_EQ(raise(retry).kind, Answer::Retry);
  g_reply = Value::logical(false);
  Error deflt = permits(false, true);
  EXPECT_EQ(raise(deflt).kind, Answer::Default);
  // Any answer substitutes for an error that allows it, also a logical one.
  g_reply = Value::logical(true);
  // With all three flags set, true could also mean Retry; the expected Substitute shows that
  // substitution wins, and the value is handed on with its type unchanged.
  Error sub = permits(true, true, true);
  Answer a = raise(sub);
  EXPECT_EQ(a.kind, Answer::Substitute);
  EXPECT_TRUE(a.value.is_log());
  g_reply = Value::chr("x");
  Error sub2 = permits(false, false, true);
  EXPECT_EQ(raise(sub2).value.text(), "x");
}

TEST_F(HandOver, AnAnswerTheErrorDoesNotAllowIs9001) {
  Procedure p("TAVIX");
  p.at(24);
  Builtin b("DBUSEAREA");
  g_reply = Value::logical(true);
  EXPECT_EQ(unrecoverable_code(permits(false, true)), 9001);  // retry not allowed
  g_reply = Value::logical(false);
  EXPECT_EQ(unrecoverable_code(permits(true, false)), 9001);  // default not allowed
  g_reply = Value::integer(0);
  EXPECT_EQ(unrecoverable_code(permits(true, true)), 9001);  // not a logical
  g_reply = Value();
  try {
    Error e = permits(true, true);
    raise(e);
    FAIL();
  } catch (const Unrecoverable& u) {
    EXPECT_EQ(u.text, "Error recovery failure");
    EXPECT_EQ(u.stack, (std::vector<std::string>{"DBUSEAREA(0)", "TAVIX(24)"}));
  }
  // Leaving raise by an exception must give back the nesting level as well; a level kept by
  // mistake would bring later errors nearer to the 9003 limit.
  EXPECT_EQ(handler_depth(), 0);
}

TEST_F(HandOver, NoHandlerIs9002) {
  set_error_handler(nullptr);
  try {
    Error e = permits(true, true);
    raise(e);
    FAIL();
  } catch (const Unrecoverable& u) {
    EXPECT_EQ(u.code, 9002);
    EXPECT_EQ(u.text, "No ERRORBLOCK() for error");
  }
}

// The count lives in the error object, so raising the same e three times gives 3. The second error
// allows only the default and stays at 0.
TEST_F(HandOver, TriesCountHandOversWithRetryAllowed) {
  g_reply = Value::logical(true);
  Error e = permits(true, false);
  raise(e);
  raise(e);
  raise(e);
  EXPECT_TRUE(is_error(e, {.tries = 3}));
  g_reply = Value::logical(false);
  Error d = permits(false, true);
  raise(d);
  EXPECT_TRUE(is_error(d, {.tries = 0}));
}

// A handler that raises again from inside itself, as an error raised while an
// alert is shown does.
int g_nested_seen = 0;
// Each call raises a fresh error before it can answer, so the recursion ends only when raise
// throws. The depth equals the number of calls so far because the outer ones are still running.
Value raise_again(Error& e) {
  ++g_nested_seen;
  EXPECT_EQ(handler_depth(), g_nested_seen);
  Error inner = permits(false, true);
  raise(inner);
  return e.can_default ? Value::logical(false) : Value::logical(true);
}

// The test's own raise is hand-over 1, and the handler's calls 1 to 8 raise numbers 2 to 9. Number
// 9 throws before the handler is called, so g_nested_seen stops at 8, and unwinding takes the
// depth back to 0.
TEST_F(HandOver, TheNinthNestedHandOverIs9003) {
  g_nested_seen = 0;
  set_error_handler(&raise_again);
  try {
    Error e = permits(false, true);
    raise(e);
    FAIL();
  } catch (const Unrecoverable& u) {
    EXPECT_EQ(u.code, 9003);
    EXPECT_EQ(u.text, "Too many recursive error handler calls");
  }
  EXPECT_EQ(g_nested_seen, 8);
  EXPECT_EQ(handler_depth(), 0);
}

// ---- errors raised while the alert is shown ------------------------------------

Error width_error() {
  Error e{.subsystem = "DBFNTX",
          .gencode = kDataWidthError,
          .subcode = 1021,
          .operation = "WEIGHT",
          .can_default = true};
  return e;
}

class Nested : public AlertTest {
 protected:
  void SetUp() override {
    AlertTest::SetUp();
    tavix_ = std::make_unique<Procedure>("TAVIX");
    tavix_->at(24);
    use_ = std::make_unique<Builtin>("DBUSEAREA");
  }
  void TearDown() override {
    // Levels come off innermost first, the reverse of SetUp, and before the base class tears down;
    // the members' own destructors would run only after TearDown.
    use_.reset();
    tavix_.reset();
    AlertTest::TearDown();
  }
  std::unique_ptr<Procedure> tavix_;
  std::unique_ptr<Builtin> use_;
};

TEST_F(Nested, DivisionByZeroWhileTheAlertIsShownStaysSilent) {
  Value quotient;
  // The callback runs while the alert waits for its key; n counts the waits, and the check for 1
  // keeps a later wait from dividing again.
  backend->on_wait = [&](int n) {
    if (n != 1) return;
    using namespace literals;
    quotient = div(1_n, 0_n);
  };
  // The zero divisor gets its substitute 0 from the default handler without an alert, so this
  // single key is still there for the outer alert.
  backend->press_when_waiting('d');
  Error e = ti_open_error();
  Outcome o = hand_over(e);
  EXPECT_EQ(o.answer, Answer::Default);
  ASSERT_TRUE(quotient.is_num());
  EXPECT_EQ(quotient.number(), 0);
  EXPECT_EQ(o.stderr_bytes, "");
}

TEST_F(Nested, AnAlertOverTheAlert) {
  const Snapshot before = snapshot(backend);
  Answer::Kind inner_answer = Answer::Retry;
  // The inner alert enters this callback again. Wait 1 belongs to the outer alert and takes shot
  // 0, then raises; wait 2 is the inner alert, shot 1, answered by 'd'. Back in wait 1 the outer
  // alert gets 'x', ignores it and waits a third time, which gives shot 2 before 'r'.
  backend->on_wait = [&](int n) {
    shots.push_back(snapshot(backend));
    if (n != 1) return;
    Builtin op("REPLACE");
    Error inner = width_error();
    inner_answer = raise(inner).kind;
  };
  backend->press_when_waiting('d');  // the inner alert: Default
  backend->press_when_waiting('x');  // the outer one, ignored
  backend->press_when_waiting('r');  // the outer one: Retry
  Error e = ti_open_error();
  Outcome o = hand_over(e);

  EXPECT_EQ(inner_answer, Answer::Default);
  EXPECT_EQ(o.answer, Answer::Retry);
  ASSERT_EQ(shots.size(), 3u);
  // The inner box (rows 10-14, columns 14-64) over the outer one (9-14, 19-59).
  EXPECT_EQ(shots[1].at(9, 19).ch, 218);
  EXPECT_EQ(shots[1].at(10, 14).ch, 218);
  EXPECT_EQ(shots[1].at(14, 64).ch, 217);
  EXPECT_EQ(shots[1].text(11, 16, 47), "  Error DBFNTX/1021  Data width error: WEIGHT  ");
  EXPECT_EQ(shots[2], shots[0]);  // the outer alert as it was
  EXPECT_TRUE(shots[2].mouse);
  // The inner alert finds mouse reports on already, so it neither switches them on a second time
  // nor off when it closes.
  EXPECT_EQ(backend->mouse_switched_on, 1);
  EXPECT_EQ(snapshot(backend), before);
  EXPECT_EQ(handler_depth(), 0);
}

// Quit passes through the inner alert, the callback and the outer alert. ALERT(0) stands between
// REPLACE and DBUSEAREA on the call stack, but the report leaves it out because the handler opened
// that alert.
TEST_F(Nested, QuitInTheInnerAlertReportsTheInnerErrorWithoutTheHandlersLevels) {
  const Snapshot before = snapshot(backend);
  backend->on_wait = [&](int n) {
    if (n != 1) return;
    Builtin op("REPLACE");
    Error inner = width_error();
    raise(inner);
  };
  backend->press_when_waiting('q');
  Error e = ti_open_error();
  Outcome o = hand_over(e);
  EXPECT_TRUE(o.ended);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(
      o.stderr_bytes,
      "\r\nError DBFNTX/1021  Data width error: WEIGHT"
      "\r\nCalled from REPLACE(0)  \r\nCalled from DBUSEAREA(0)  \r\nCalled from TAVIX(24)  ");
  EXPECT_EQ(snapshot(backend), before);  // both boxes gone, mouse reports off

  // The next alert switches mouse reports on again.
  backend->on_wait = nullptr;
  backend->press_when_waiting('d');
  Error next = ti_open_error();
  hand_over(next);
  EXPECT_EQ(backend->mouse_switched_on, 2);
}

TEST_F(Nested, NineAlertsDeepIs9003AndTheScreenComesBack) {
  const Snapshot before = snapshot(backend);
  int alerts = 0;
  // Without a check of the wait number, each alert raises the next error from its own wait. The
  // eighth alert raises the ninth hand-over, which throws before another alert is shown, so alerts
  // ends at 8.
  backend->on_wait = [&](int) {
    ++alerts;
    Builtin op("REPLACE");
    Error inner = width_error();
    raise(inner);
  };
  for (int i = 0; i < 9; ++i) backend->press_when_waiting('x');  // input goes on
  Error e = ti_open_error();
  int code = 0;
  ::testing::internal::CaptureStderr();
  try {
    raise(e);
  } catch (const Unrecoverable& u) {
    code = u.code;
    // Where it happened: the innermost levels first, the recursion visible.
    ASSERT_GE(u.stack.size(), 4u);
    // The levels were stored in the exception when it was thrown; by now unwinding has removed
    // REPLACE and ALERT from the live call stack.
    EXPECT_EQ(u.stack[0], "REPLACE(0)");
    EXPECT_EQ(u.stack[1], "ALERT(0)");
    EXPECT_EQ(u.stack[u.stack.size() - 1], "TAVIX(24)");
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(code, 9003);
  EXPECT_EQ(alerts, 8);
  EXPECT_EQ(handler_depth(), 0);
  EXPECT_EQ(snapshot(backend), before);
  EXPECT_FALSE(backend->mouse);
}

// As main ends a run whose error handling failed: the console handed back,
// the report on standard error, the entry in rt_out.log, status 1.
TEST_F(Nested, UnrecoverableReportAndLogAfterTheConsoleIsHandedBack) {
  testing::ScratchDir dir;
  backend->on_wait = [&](int) {
    Builtin op("REPLACE");
    Error inner = width_error();
    raise(inner);
  };
  for (int i = 0; i < 9; ++i) backend->press_when_waiting('x');
  Error e = ti_open_error();
  Unrecoverable caught{0, "", {}};
  try {
    raise(e);
  } catch (const Unrecoverable& u) {
    caught = u;
  }
  ::testing::internal::CaptureStderr();
  report_unrecoverable(caught);
  const int status = end_of_run(1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(console_backend(), nullptr);
  std::string lines;
  // Each of the eight alerts adds its own ALERT and the REPLACE that raised from its wait: 8 pairs
  // and the two levels of the fixture make 18 lines.
  for (int i = 0; i < 8; ++i) lines += "Called from REPLACE(0)\nCalled from ALERT(0)\n";
  lines += "Called from DBUSEAREA(0)\nCalled from TAVIX(24)\n";
  EXPECT_EQ(err,
            "\r\nUnrecoverable error 9003: Too many recursive error handler calls\r\n" + lines);
  const std::string log = testing::read_file("rt_out.log");
  const std::string head = "Application Internal Error - ";
  ASSERT_EQ(log.substr(0, head.size()), head);
  // Searched for rather than compared at a fixed place, since the directory before the program
  // name and the time after it can differ between runs.
  EXPECT_NE(log.find("tavix_console_tests\nTerminated at: "), std::string::npos);
  EXPECT_NE(log.find("\nUnrecoverable error 9003: Too many recursive error handler calls\n" +
                     lines + std::string(72, '-') + "\n"),
            std::string::npos);
}

// ---- the report's levels ---------------------------------------------------------

TEST_F(AlertTest, ReportLevelsLeaveOutOnlyTheHandlersAlert) {
  Procedure p("TAVIX");
  p.at(57);
  Builtin eval("DBEVAL");
  BlockFrame block("TAVIX", 57);
  EXPECT_EQ(report_levels(), (std::vector<std::string>{"(b)TAVIX(57)", "DBEVAL(0)", "TAVIX(57)"}));

  // ALERT called by a program is a level like any other.
  std::vector<std::string> inside;
  // Recorded during the wait, because ALERT is on the call stack only while alert runs.
  backend->on_wait = [&](int) { inside = report_levels(); };
  backend->press_when_waiting(key::kEnter);
  alert("A question", {"Ok"});
  EXPECT_EQ(inside,
            (std::vector<std::string>{"ALERT(0)", "(b)TAVIX(57)", "DBEVAL(0)", "TAVIX(57)"}));
}

// ---- OUTERR, PROCNAME, PROCLINE, ERRORLEVEL --------------------------------------

TEST(Outerr, TextsSeparatedByBlanksWithoutLineEnd) {
  ::testing::internal::CaptureStderr();
  // Texts go out raw, one blank goes between items, and an empty text still gets its blank: 3
  // bytes of text, then "  5", ".T.", "NIL" and nothing, each after a blank, make 16 bytes. The
  // two bytes of the next call complete the 18.
  outerr(
      {Value::chr("a\r\n"), Value::integer(5, 3), Value::logical(true), Value(), Value::chr("")});
  outerr(std::string_view("\x01\xff", 2));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            std::string("a\r\n   5 .T. NIL \x01\xff", 18));
}

TEST(Procname, LevelsFromTheCaller) {
  callstack().reset();
  Procedure p("TAVIX");
  p.at(407);
  {
    Procedure q("IPC_RAO");
    q.at(430);
    // Level 0 is the innermost procedure. With two levels on the stack, 2 and -1 both lie outside
    // it and give an empty name.
    EXPECT_EQ(procname(0), "IPC_RAO");
    EXPECT_EQ(procline(0), 430);
    EXPECT_EQ(procname(1), "TAVIX");
    EXPECT_EQ(procline(1), 407);
    EXPECT_EQ(procname(2), "");
    EXPECT_EQ(procline(2), 0);
    EXPECT_EQ(procname(-1), "");
  }
  EXPECT_EQ(procname(0), "TAVIX");
}

TEST(Errorlevel, ReturnsTheOldValueAndSets) {
  // The first call only sets a known start; without an argument errorlevel reads and changes
  // nothing. The last call puts 0 back for the tests that follow.
  errorlevel(0);
  EXPECT_EQ(errorlevel(), 0);
  EXPECT_EQ(errorlevel(1), 0);
  EXPECT_EQ(errorlevel(), 1);
  EXPECT_EQ(errorlevel(0), 1);
}

}  // namespace
}  // namespace tavix
