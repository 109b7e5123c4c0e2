// The check's report for scripts: JSON that parses whatever the tables hold.
#include <gtest/gtest.h>

#include "prep/check.h"

namespace tavix::prep {
namespace {

TEST(CheckJsonTest, BytesPastAsciiAreEscapedAsLatin1) {
  CheckReport r;
  r.dir = "caf\xe9";
  r.findings.push_back({Severity::Error, "ti.dbf", "FILED", "a \"year\"", "\xc3\xa9\xff\x7f\n\\"});
  r.tables.push_back("ti.dbf: NR \x80");
  const std::string json = check_json(r);
  for (unsigned char c : json) EXPECT_LT(c, 0x80) << json;
  for (const char* escaped : {"\"caf\\u00e9\"", "\"\\u00c3\\u00a9\\u00ff\\u007f\\u000a\\\\\"",
                              "\"a \\\"year\\\"\"", "\"ti.dbf: NR \\u0080\""})
    EXPECT_NE(json.find(escaped), std::string::npos) << escaped << " in " << json;
}

}  // namespace
}  // namespace tavix::prep
