// The procedures' shorthand: the macro operator and the names it resolves.
#include <gtest/gtest.h>

#include "analysis/language.h"
#include "support/error_recorder.h"

namespace tavix {
namespace {

using testing::is_error;

// Memory variables are shared by the whole process, so each test starts with ALPHA = 5 as the only
// one and clears it afterwards.
class MacroTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memvars().clear();
    memvars().assign(intern("ALPHA"), Value::integer(5));
  }
  void TearDown() override { memvars().clear(); }
};

TEST_F(MacroTest, TheNameIsCutAsLtrimAndTrimCutItAndComparedWithoutCase) {
  // Blank, tab, CR and LF are tried in front of the name, but only blanks behind it.
  for (const char* text : {"ALPHA", "alpha", "Alpha", " \t\r\nALPHA", "ALPHA   "}) {
    SCOPED_TRACE(text);
    Value v = macro_value(Value::chr(text));
    ASSERT_TRUE(v.is_num());
    EXPECT_EQ(v.number(), 5);
  }
  // One symbol for both spellings is how "alpha" reaches the variable stored as ALPHA.
  EXPECT_EQ(intern("alpha"), intern("ALPHA"));
}

TEST_F(MacroTest, ABlankOrNonTextNameIsASyntaxError) {
  for (const Value& name : {Value::chr(""), Value::chr("  \t "), Value::integer(3)}) {
    // A new recorder for each name keeps the count below at one.
    testing::ErrorRecorder errors(testing::ErrorRecorder::Reply::Substitute);
    // Neither Retry nor Default: the answer 0 ends the run.
    EXPECT_THROW(macro_value(name), Unrecoverable);
    // Stops here if nothing was recorded, before element 0 is read.
    ASSERT_EQ(errors.errors().size(), 1u);
    const Error& e = errors.errors()[0];
    EXPECT_TRUE(is_error(
        e, {.subsystem = "BASE", .gencode = kSyntaxError, .subcode = 1449, .operation = "&"}));
  }
}

}  // namespace
}  // namespace tavix
