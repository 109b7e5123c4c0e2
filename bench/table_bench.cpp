// Reading a large table: every field of every record of a 1,000,000-record
// table of five fields, through the Table and through the work-area layer,
// against reading the file's bytes alone. Index creation on a 4,000,000-
// record table, and the hot loop of class weighting: a 4,000,000-record
// parent walked in key order, its 1,000,000-record child (window filter,
// ordered by NR) positioned by a relation and read on every step.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/memvar.h"
#include "core/valueops.h"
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

// Every field of every record as its stored bytes, through the Table: the
// store's own part of a read, without the values made of the bytes.
void BM_TableFieldBytes(benchmark::State& state) {
  const std::string& path = table_path();
  for (auto _ : state) {
    auto t = Table::open(path, true, true);
    for (std::uint32_t k = 1; k <= t->count(); ++k) {
      t->go(k);
      for (int i = 0; i < 5; ++i) benchmark::DoNotOptimize(t->raw(i).data());
    }
    t->close();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRecords);
}
BENCHMARK(BM_TableFieldBytes)->Unit(benchmark::kMillisecond);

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

// ---- Orders and relations ---------------------------------------------------

constexpr std::uint32_t kPatents = 1000000;
constexpr std::uint32_t kClassifications = 4000000;

// A table written from prepared records: `fill` writes record k's bytes
// (after the deletion flag) into `rec`.
template <class Fill>
std::string write_table(const char* name, std::vector<Field> fields, std::uint32_t n, Fill&& fill) {
  set_error_handler(fail);
  std::string cmd = std::string("mkdir -p ") + kDir;
  if (std::system(cmd.c_str()) != 0) std::abort();
  std::string file = std::string(kDir) + "/" + name + ".dbf";
  auto t = Table::create(file, name, fields);
  std::vector<unsigned char> rec(t->record_length(), ' ');
  for (std::uint32_t k = 1; k <= n; ++k) {
    fill(k, rec.data() + 1);
    t->append_copy(rec.data());
  }
  t->close();
  return file;
}

std::vector<Field> fields_of(std::initializer_list<std::tuple<const char*, char, int>> defs) {
  std::vector<Field> fields;
  for (auto [name, type, len] : defs) {
    Field f;
    make_create_field(type, len, 0, f);
    f.name = name;
    fields.push_back(f);
  }
  return fields;
}

// Patent numbers "EP" + 8 digits. Shuffled tables hold their records in no
// order, so that a walk in key order reads them at random; the others hold
// them in patent-number order, as exported tables often do.
std::vector<std::uint32_t> numbering(std::uint32_t n, bool shuffle, unsigned seed) {
  std::vector<std::uint32_t> v(n);
  std::iota(v.begin(), v.end(), 1);
  if (shuffle) std::shuffle(v.begin(), v.end(), std::mt19937(seed));
  return v;
}

void put_number(unsigned char* p, std::uint32_t nr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "EP%08u", nr);
  std::memcpy(p, buf, 10);
}

// ti2: NR C 10, FYEAR N 4 (1980 .. 2019).
const std::string& patents_path(bool shuffle) {
  static std::string paths[2];
  std::string& path = paths[shuffle];
  if (path.empty()) {
    std::vector<std::uint32_t> nr = numbering(kPatents, shuffle, 7);
    path = write_table(shuffle ? "ti2s" : "ti2", fields_of({{"NR", 'C', 10}, {"FYEAR", 'N', 4}}),
                       kPatents, [&](std::uint32_t k, unsigned char* p) {
                         put_number(p, nr[k - 1]);
                         std::snprintf(reinterpret_cast<char*>(p + 10), 5, "%4u",
                                       1980 + nr[k - 1] % 40);
                       });
  }
  return path;
}

// intclass: NR C 10, INTCLASS C 10; four classifications per patent.
const std::string& classifications_path(bool shuffle) {
  static std::string paths[2];
  std::string& path = paths[shuffle];
  if (path.empty()) {
    std::vector<std::uint32_t> order = numbering(kClassifications, shuffle, 11);
    path = write_table(shuffle ? "intclasss" : "intclass",
                       fields_of({{"NR", 'C', 10}, {"INTCLASS", 'C', 10}}), kClassifications,
                       [&](std::uint32_t k, unsigned char* p) {
                         std::uint32_t c = order[k - 1] - 1;
                         put_number(p, c / 4 + 1);
                         std::memcpy(p + 10, c % 2 ? "A01B 1/00 " : "H04L 9/32 ", 10);
                       });
  }
  return path;
}

// DBCREATEINDEX on 4,000,000 records with the 10-byte key NR.
void BM_CreateIndex4M(benchmark::State& state) {
  const std::string& path = classifications_path(true);
  dbselectarea(1);
  dbusearea(path, UseArgs{false, std::string("IC"), false, false});
  Symbol nr = intern("NR");
  Block key("BENCH", 1, [nr] { return field_get(nr); });
  std::string ntx = std::string(kDir) + "/ipcnr";
  for (auto _ : state) {
    dbcreateindex(ntx, "nr", key);
    benchmark::DoNotOptimize(recno());
  }
  dbcloseall();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kClassifications);
}
BENCHMARK(BM_CreateIndex4M)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The window test of class weighting over all 4,000,000 classification
// records: work area 1 walks intclass in NR order, each step reads D->NR,
// which positions ti2 (window filter, nr.ntx) by a seek. First argument 1:
// both tables shuffled; second argument 0: no window filter.
void BM_RelationWalk(benchmark::State& state) {
  const std::string& ti2 = patents_path(state.range(0) != 0);
  const std::string& intclass = classifications_path(state.range(0) != 0);
  Symbol nr = intern("NR"), fyear = intern("FYEAR"), nyear = intern("NYEAR"),
         nryears = intern("NRYEARS");
  memvars().assign(nyear, Value::integer(1995, 4));
  memvars().assign(nryears, Value::integer(5));
  dbselectarea(4);
  dbusearea(ti2);
  if (state.range(1) != 0)
    dbsetfilter(Block("BENCH", 68,
                      [=] {
                        Value f = get(fyear);
                        if (!greater_equal(f, get(nyear))) return Value::logical(false);
                        return Value::logical(less_equal(f, get(nyear) + (get(nryears) - 1)));
                      }),
                "fyear >= nyear .AND. fyear <= nyear + (nryears-1)");
  dbcreateindex(std::string(kDir) + "/nr", "nr",
                Block("BENCH", 70, [nr] { return field_get(nr); }));
  dbselectarea(1);
  dbusearea(intclass);
  dbcreateindex(std::string(kDir) + "/ipcnr", "nr",
                Block("BENCH", 77, [nr] { return field_get(nr); }));
  dbsetrelation(Value::chr("d"), Block("BENCH", 78, [nr] { return field_get(nr); }), "nr");
  std::uint64_t before = table_stats().positionings;
  std::int64_t inside = 0;
  for (auto _ : state) {
    for (dbgotop(); !eof(); dbskip(1))
      if (exact_equal(aliased("D", nr), get(nr))) ++inside;
  }
  std::uint64_t positionings = table_stats().positionings - before;
  dbcloseall();
  state.counters["inside"] = static_cast<double>(inside) / static_cast<double>(state.iterations());
  state.counters["positionings/s"] =
      benchmark::Counter(static_cast<double>(positionings), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(static_cast<std::int64_t>(positionings));
}
BENCHMARK(BM_RelationWalk)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

}  // namespace
}  // namespace tavix

BENCHMARK_MAIN();
