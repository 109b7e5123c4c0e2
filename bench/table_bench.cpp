// Reading a large table: every field of every record of a 1,000,000-record
// table of five fields, through the Table and through the work-area layer,
// against reading the file's bytes alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/error.h"
#include "table/tablestore.h"

namespace tavix {
namespace {

constexpr std::uint32_t kRecords = 1000000;
const char* kDir = "/tmp/tavix_table_bench";

Value fail(Error& e) {
  std::fprintf(stderr, "bench: error %s/%d %s\n", e.subsystem.c_str(), e.subcode,
               e.filename.c_str());
  throw RunEnd{1};
}

// The table, written once per run: NR C 10, FYEAR N 4, IPC C 4, WEIGHT N 10 4, FLAG L 1.
const std::string& table_path() {
  static std::string path = [] {
    set_error_handler(fail);
    std::string cmd = std::string("mkdir -p ") + kDir;
    if (std::system(cmd.c_str()) != 0) std::abort();
    std::string file = std::string(kDir) + "/big.dbf";
    std::vector<Field> fields(5);
    make_create_field('C', 10, 0, fields[0]);
    make_create_field('N', 4, 0, fields[1]);
    make_create_field('C', 4, 0, fields[2]);
    make_create_field('N', 10, 4, fields[3]);
    make_create_field('L', 1, 0, fields[4]);
    const char* names[] = {"NR", "FYEAR", "IPC", "WEIGHT", "FLAG"};
    for (int i = 0; i < 5; ++i) fields[static_cast<size_t>(i)].name = names[i];
    auto t = Table::create(file, "big", fields);
    for (std::uint32_t k = 1; k <= kRecords; ++k) {
      t->append_blank();
      char nr[16];
      std::snprintf(nr, sizeof nr, "EP%08u", k);
      t->put(0, Value::chr(nr));
      t->put(1, Value::integer(1980 + k % 40, 4));
      t->put(2, Value::chr(k % 2 ? "A01B" : "H04"));
      t->put(3, Value::real((k % 1000) / 7.0, 10, 4));
      t->put(4, Value::logical(k % 3 == 0));
    }
    t->close();
    return file;
  }();
  return path;
}

void BM_ReadFileBytes(benchmark::State& state) {
  const std::string& path = table_path();
  std::vector<char> buf(128 * 1024);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY);
    ssize_t r;
    while ((r = ::read(fd, buf.data(), buf.size())) > 0) bytes += r;
    ::close(fd);
  }
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRecords);
}
BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMillisecond);

// Every field of every record as a value, through the Table.
void BM_TableGetEveryField(benchmark::State& state) {
  const std::string& path = table_path();
  for (auto _ : state) {
    auto t = Table::open(path, true, true);
    for (std::uint32_t k = 1; k <= t->count(); ++k) {
      t->go(k);
      for (int i = 0; i < 5; ++i) benchmark::DoNotOptimize(t->get(i));
    }
    t->close();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRecords);
}
BENCHMARK(BM_TableGetEveryField)->Unit(benchmark::kMillisecond);

// The same through the work areas: DBSKIP and reads by name, as the analysis does.
void BM_AreaGetEveryFieldByName(benchmark::State& state) {
  const std::string& path = table_path();
  Symbol names[] = {intern("NR"), intern("FYEAR"), intern("IPC"), intern("WEIGHT"), intern("FLAG")};
  for (auto _ : state) {
    dbusearea(path, UseArgs{false, std::nullopt, true, true});
    for (dbgotop(); !eof(); dbskip())
      for (Symbol s : names) benchmark::DoNotOptimize(get(s));
    dbcloseall();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRecords);
}
BENCHMARK(BM_AreaGetEveryFieldByName)->Unit(benchmark::kMillisecond);

// The stored bytes of every field, without building values.
void BM_AreaFieldBytes(benchmark::State& state) {
  const std::string& path = table_path();
  Symbol names[] = {intern("NR"), intern("FYEAR"), intern("IPC"), intern("WEIGHT"), intern("FLAG")};
  for (auto _ : state) {
    dbusearea(path, UseArgs{false, std::nullopt, true, true});
    std::string_view raw;
    for (dbgotop(); !eof(); dbskip())
      for (Symbol s : names) {
        field_bytes(s, raw);
        benchmark::DoNotOptimize(raw.data());
      }
    dbcloseall();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRecords);
}
BENCHMARK(BM_AreaFieldBytes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavix

BENCHMARK_MAIN();
