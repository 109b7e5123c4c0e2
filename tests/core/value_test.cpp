// Tests of values as they are copied and kept: copies and moves between
// texts and numbers, memory variables assigned from one another, interned
// names.
#include "core/value.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/memvar.h"
#include "core/symbol.h"

namespace tavix {
namespace {

void expect_same(const Value& got, const Value& want, const char* what) {
  EXPECT_EQ(got.type(), want.type()) << what;
  EXPECT_EQ(got.is_int(), want.is_int()) << what;
  EXPECT_EQ(got.number(), want.number()) << what;
  EXPECT_EQ(got.width(), want.width()) << what;
  EXPECT_EQ(got.decimals(), want.decimals()) << what;
  EXPECT_EQ(got.text(), want.text()) << what;
  EXPECT_EQ(got.log_value(), want.log_value()) << what;
  EXPECT_EQ(got.day(), want.day()) << what;
}

TEST(ValueCopies, EveryKindOverEveryKind) {
  const std::string long_text(100, 'x');  // beyond any short-string buffer
  const std::vector<Value> kinds = {
      Value(),
      Value::chr("IPC4_123"),
      Value::chr("IPC4_124"),  // texts of one length, as field names come
      Value::chr("A01B"),
      Value::chr("A01C"),
      Value::chr("0123456789abcdef"),
      Value::chr("fedcba9876543210"),
      Value::chr(long_text),
      Value::chr(""),
      Value::integer(-42, 7),
      Value::real(0.125, 12, 3),
      Value::logical(true),
      Value::date(2451545),
  };
  for (const Value& from : kinds) {
    Value copied(from);
    expect_same(copied, from, "copy");
    Value moved_from(from);
    Value moved(std::move(moved_from));
    expect_same(moved, from, "move");
    for (const Value& before : kinds) {
      Value assigned = before;
      assigned = from;
      expect_same(assigned, from, "copy assignment");
      Value source = from;
      Value target = before;
      target = std::move(source);
      expect_same(target, from, "move assignment");
    }
  }
  for (const std::string& text : {long_text, std::string("A01B")}) {
    Value self = Value::chr(text);
    const Value& alias = self;
    self = alias;
    EXPECT_EQ(self.text(), text);
  }
}

TEST(MemoryVariables, AssignedFromAnotherVariableAsTheArrayGrows) {
  MemVars vars;
  const Symbol first = intern("VALUE_TEST_FIRST");
  vars.assign(first, Value::chr(std::string(40, 'a')));
  // A symbol far beyond the array: it grows while the value assigned is
  // still the first variable's.
  const Symbol far = first + 5000;
  vars.assign(far, *vars.find(first));
  ASSERT_NE(vars.find(far), nullptr);
  EXPECT_EQ(vars.find(far)->text(), std::string(40, 'a'));
  // A number over a text leaves no text behind, and the other way round.
  vars.assign(first, Value::integer(3));
  EXPECT_TRUE(vars.find(first)->is_num());
  EXPECT_TRUE(vars.find(first)->text().empty());
  vars.assign(first, *vars.find(far));
  EXPECT_EQ(vars.find(first)->text(), std::string(40, 'a'));
  const auto before = vars.generation(first);
  vars.assign(first, *vars.find(first));
  EXPECT_GT(vars.generation(first), before);
  EXPECT_EQ(vars.find(first)->text(), std::string(40, 'a'));
  // The slots between the two exist only once assigned; released, none does.
  EXPECT_EQ(vars.find(first + 1), nullptr);
  EXPECT_EQ(vars.generation(first + 1), 0u);
  vars.clear();
  EXPECT_EQ(vars.find(first), nullptr);
  EXPECT_EQ(vars.find(far), nullptr);
  EXPECT_EQ(vars.generation(far), 0u);
}

TEST(Symbols, ManyNamesAskedForAgainKeepTheirSymbols) {
  // Many names of many lengths, asked for in turn and in other cases.
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) {
    std::string n = "N" + std::to_string(i);
    names.push_back(n + std::string(static_cast<std::size_t>(i % 18), 'Q'));
  }
  std::vector<Symbol> first;
  for (const std::string& n : names) first.push_back(intern(n));
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::string n = names[i];
      if (round == 1)
        for (char& c : n) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      ASSERT_EQ(intern(n), first[i]) << n;
      EXPECT_EQ(symbol_name(first[i]), names[i]);
    }
  }
  for (std::size_t i = 1; i < first.size(); ++i) EXPECT_NE(first[i], first[i - 1]);
}

}  // namespace
}  // namespace tavix
