// Operations run with no one to ask: the first error ends them and is kept.
#include "core/unattended.h"

#include <gtest/gtest.h>

#include "support/error_recorder.h"

namespace tavix {
namespace {

using testing::open_error;

// Answers any error with false. It is there to be found again: its address, not its answer, is
// compared once the failed body has ended.
Value answer_default(Error&) {
  return Value::logical(false);
}

TEST(Unattended, TheFirstErrorEndsTheBodyAndIsKeptAndTheHandlerComesBack) {
  set_error_handler(answer_default);
  int reached = 0;
  std::optional<Error> failure = first_failure([&] {
    Error first = open_error("ti.dbf", 2);
    raise(first);
    ++reached;
  });
  EXPECT_EQ(reached, 0);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->filename, "ti.dbf");
  EXPECT_EQ(error_handler(), &answer_default);

  // A body that runs to its end gives no error; reached going from 0 to 1 shows that it did run.
  EXPECT_FALSE(first_failure([&] { ++reached; }));
  EXPECT_EQ(reached, 1);
  set_error_handler(nullptr);
}

TEST(Unattended, FailuresInWords) {
  struct Case {
    Error e;
    const char* words;
  };
  // The error's file is named again only where the words before it name another, as with ti.dbt.
  // An empty error adds nothing, not even the colon.
  const Case cases[] = {
      {open_error("ti.dbf", 2), "cannot read ti.dbf: Open error (no such file)"},
      {open_error("ti.dbf", 32), "cannot read ti.dbf: Open error (in use by another program)"},
      {open_error("ti.dbt", 5), "cannot read ti.dbf: Open error ti.dbt (permission denied)"},
      {Error{.gencode = kCorruption, .filename = "ti.dbf"},
       "cannot read ti.dbf: Corruption detected (not a table file, or a damaged one)"},
      {Error{}, "cannot read ti.dbf"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_words("cannot read ti.dbf", c.e), c.words);
}

}  // namespace
}  // namespace tavix
