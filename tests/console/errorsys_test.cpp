// The default error handler: silent answers, the error message, the error
// report after Quit, and the report and log of an unrecoverable failure.
#include "console/errorsys.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/callstack.h"
#include "core/fileio.h"
#include "output/endrun.h"
#include "support/error_recorder.h"
#include "support/scratch_dir.h"

namespace tavix {
namespace {

using testing::open_error;

// Severity 2 prints as Error and 1 as Warning, which is why the examples below pass it only for
// the warning.
Error error_of(std::string subsystem, int gencode, int subcode, std::string operation,
               std::string filename, int severity = 2) {
  Error e{.severity = severity,
          .subsystem = std::move(subsystem),
          .gencode = gencode,
          .subcode = subcode,
          .operation = std::move(operation),
          .filename = std::move(filename)};
  return e;
}

TEST(ErrorMessage, Examples) {
  EXPECT_EQ(error_message(open_error("ti.dbf", 2)), "Error DBFNTX/1001  Open error: ti.dbf");
  EXPECT_EQ(error_message(error_of("DBFNTX", kDataWidthError, 1021, "WEIGHT", "")),
            "Error DBFNTX/1021  Data width error: WEIGHT");
  EXPECT_EQ(error_message(error_of("BASE", kArgumentError, 1081, "+", "", 1)),
            "Warning BASE/1081  Argument error: +");
  // A file name wins over the operation.
  EXPECT_EQ(error_message(error_of("DBFNTX", kOpenError, 1001, "FOPEN", "x.txt")),
            "Error DBFNTX/1001  Open error: x.txt");
  EXPECT_EQ(system_error_text(open_error("ti.dbf", 2)), "(DOS Error 2)");
  EXPECT_EQ(system_error_text(open_error("ti.dbf", 0)), "");
}

// Without a console the alert has no keys to wait for: Quit at once.
TEST(ErrorReport, QuitWritesTheReportAndEndsWithStatusOne) {
  // The report names the levels on the stack, so one left by an earlier test would show up in it.
  callstack().reset();
  errorsys();
  Procedure p("TAVIX");
  p.at(24);
  Builtin b("DBUSEAREA");
  Error e = open_error("ti.dbf", 2);
  ::testing::internal::CaptureStderr();
  int status = -1;
  try {
    raise(e);
  } catch (const RunEnd& end) {
    status = end.status;
  }
  std::string err = ::testing::internal::GetCapturedStderr();
  set_error_handler(nullptr);
  EXPECT_EQ(status, 1);
  // Reads the 1 that Quit set and puts 0 back in the same call, so later tests do not inherit it.
  EXPECT_EQ(errorlevel(0), 1);
  EXPECT_EQ(err,
            "\r\nError DBFNTX/1001  Open error: ti.dbf (DOS Error 2)"
            "\r\nCalled from DBUSEAREA(0)  \r\nCalled from TAVIX(24)  ");
}

TEST(ErrorReport, BlockLevelsShowTheirDefiningProcedure) {
  Error e{.subsystem = "BASE", .gencode = kArgumentError, .subcode = 1098, .operation = "VAL"};
  EXPECT_EQ(error_report(e, {"(b)TAVIX(57)", "DBEVAL(0)", "TAVIX(57)"}),
            "\r\nError BASE/1098  Argument error: VAL\r\nCalled from (b)TAVIX(57)  "
            "\r\nCalled from DBEVAL(0)  \r\nCalled from TAVIX(57)  ");
}

TEST(DefaultHandler, SilentAnswers) {
  // The handler is called directly here, without raise and its check of the answer. The NETERR
  // flag outlives a test, so it starts from a known false.
  set_neterr(false);
  Error zero{.gencode = kZeroDivisor, .can_substitute = true};
  Value z = default_error_handler(zero);
  EXPECT_TRUE(z.is_num());
  EXPECT_EQ(z.number(), 0);

  Error lock{.gencode = kLockFailure, .can_retry = true};
  EXPECT_TRUE(default_error_handler(lock).log_value());
  EXPECT_FALSE(neterr());

  // Code 32 on an open error is answered with false and NETERR; the same error with code 2 goes to
  // an alert in the Quit test above.
  Error held = open_error("ti.dbf", 32);
  Value d = default_error_handler(held);
  EXPECT_TRUE(d.is_log());
  EXPECT_FALSE(d.log_value());
  EXPECT_TRUE(neterr());

  // Cleared again, or the true left by the open error would satisfy the last check.
  set_neterr(false);
  Error append{.gencode = kAppendLockFailed, .can_default = true};
  EXPECT_FALSE(default_error_handler(append).log_value());
  EXPECT_TRUE(neterr());
}

TEST(Unrecoverable, ReportLinesEndWithLf) {
  // CR LF surrounds the headline, but the levels end in LF alone and have no blanks after them,
  // unlike the lines of error_report.
  Unrecoverable u{9001, "Error recovery failure", {"DBUSEAREA(0)", "TAVIX(24)"}};
  EXPECT_EQ(unrecoverable_report(u),
            "\r\nUnrecoverable error 9001: Error recovery failure\r\n"
            "Called from DBUSEAREA(0)\nCalled from TAVIX(24)\n");
}

TEST(Unrecoverable, LogIsAppended) {
  testing::ScratchDir dir;
  Unrecoverable u{9003, "Too many recursive error handler calls", {"TAVIX(30)"}};
  log_unrecoverable(u, "/usr/bin/tavix");
  log_unrecoverable(u, "/usr/bin/tavix");
  std::string log = testing::read_file("rt_out.log");
  const std::string first = "Application Internal Error - /usr/bin/tavix\nTerminated at: ";
  ASSERT_EQ(log.substr(0, first.size()), first);
  // "YYYY.MM.DD HH:MM:SS"
  std::string when = log.substr(first.size(), 19);
  // The year takes positions 0 to 3, and date, blank and hour together take 13 characters, which
  // puts the first colon at 13.
  EXPECT_EQ(when[4], '.');
  EXPECT_EQ(when[13], ':');
  // 20 skips the 19 characters of the time and its line end.
  std::string rest = log.substr(first.size() + 20);
  EXPECT_EQ(rest.substr(0, rest.find(std::string(72, '-'))),
            "Unrecoverable error 9003: Too many recursive error handler calls\n"
            "Called from TAVIX(30)\n");
  std::size_t entries = 0;
  // A rule of 72 dashes followed by LF matches at just one position, so stepping on by one
  // character counts no entry twice.
  for (std::size_t at = 0; (at = log.find(std::string(72, '-') + "\n", at)) != std::string::npos;
       ++at)
    ++entries;
  EXPECT_EQ(entries, 2u);
}

// The log is never written into an input, whatever link leads to it: the
// entry is dropped (standard error has the report) and the input stays.
TEST(Unrecoverable, LogRefusesANameThatLeadsToAnInput) {
  testing::ScratchDir dir;
  testing::write_file("ti.dbf", "the input's bytes");
  guard_input("ti.dbf");
  Unrecoverable u{9010, "Memory low", {"TAVIX(56)"}};
  // A symbolic link can be resolved to its target's name, but a hard link is simply another name
  // of the same file, so comparing names is not enough.
  for (const bool symbolic : {true, false}) {
    ASSERT_EQ(symbolic ? symlink("ti.dbf", "rt_out.log") : link("ti.dbf", "rt_out.log"), 0);
    log_unrecoverable(u, "/usr/bin/tavix");
    EXPECT_EQ(testing::read_file("ti.dbf"), "the input's bytes") << symbolic;
    // Removed for the next pass, as link and symlink fail when the name exists; the success also
    // shows that the refused log left the name in place.
    ASSERT_EQ(unlink("rt_out.log"), 0);
  }
  // Otherwise ti.dbf would stay guarded in the tests that follow.
  forget_inputs();
}

}  // namespace
}  // namespace tavix
