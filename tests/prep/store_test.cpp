// Tables written under temporary names and given their final names
// together: all of them or none, the tables there before kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "prep/prep_error.h"
#include "prep/store.h"

namespace tavix::prep {
namespace {

namespace fs = std::filesystem;

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(TableWriterTest, TablesTakeTheirNamesAllOrNone) {
  const fs::path dir = fs::temp_directory_path() / "tavix-prep-store-test";
  struct Case {
    const char* what;
    std::function<void()> spoil;  // done before the tables take their names
    bool replaced;
  };
  const Case cases[] = {
      {"every table replaced", [] {}, true},
      // Refused before anything moves.
      {"the second a directory",
       [&] {
         fs::remove(dir / "b.dbf");
         fs::create_directory(dir / "b.dbf");
       },
       false},
      // The first is in place when the second fails: it is put back.
      {"the second's rename fails", [&] { fs::remove(dir / ".tavix-prep.b.dbf"); }, false},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "a.dbf") << "old a";
    std::ofstream(dir / "b.dbf") << "old b";
    {
      TableWriter a(dir.string(), "a.dbf", {{"NR", 'C', 4, 0}});
      TableWriter b(dir.string(), "b.dbf", {{"NR", 'C', 4, 0}});
      a.close();
      b.close();
      c.spoil();
      if (c.replaced)
        TableWriter::commit_all({&a, &b});
      else
        EXPECT_THROW(TableWriter::commit_all({&a, &b}), PrepError) << c.what;
    }
    EXPECT_EQ(bytes_of(dir / "a.dbf") == "old a", !c.replaced) << c.what;
    if (!fs::is_directory(dir / "b.dbf")) {
      EXPECT_EQ(bytes_of(dir / "b.dbf") == "old b", !c.replaced) << c.what;
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.dbf", "b.dbf"})) << c.what;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavix::prep
