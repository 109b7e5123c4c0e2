// Index orders: building a large order (sort + write), reopening it, and seeks
// in random and in ascending key order.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "table/order.h"

namespace {

using namespace tavix;

constexpr std::uint32_t kRecords = 4'000'000;
constexpr int kKeyLength = 10;

// Patent-number-like keys: an office prefix and eight digits, in no order.
const std::vector<char>& keys() {
  static const std::vector<char> k = [] {
    std::vector<char> v(static_cast<std::size_t>(kRecords) * kKeyLength);
    std::mt19937_64 rng(42);
    const char* offices[] = {"EP", "US", "WO", "DE", "JP"};
    for (std::uint32_t i = 0; i < kRecords; ++i) {
      char key[kKeyLength + 1];
      std::snprintf(key, sizeof key, "%s%08u", offices[rng() % 5],
                    static_cast<unsigned>(rng() % 100000000));
      std::copy(key, key + kKeyLength, v.begin() + static_cast<std::ptrdiff_t>(i) * kKeyLength);
    }
    return v;
  }();
  return k;
}

std::string scratch_file() {
  return "/tmp/tavix_order_bench_" + std::to_string(getpid()) + ".ntx";
}

Order build(const std::string& path) {
  const std::vector<char>& k = keys();
  OrderBuilder b;
  b.begin({KeyType::Character, kKeyLength, 0}, "nr", false, kRecords);
  if (!path.empty()) b.create_file(path);
  for (std::uint32_t i = 0; i < kRecords; ++i) b.add(k.data() + std::size_t{i} * kKeyLength);
  Order o;
  b.finish(o);
  return o;
}

// What index creation costs beyond reading the table: add, sort, write.
void BM_BuildSortWrite4M(benchmark::State& state) {
  keys();
  std::string path = scratch_file();
  for (auto _ : state) {
    Order o = build(path);
    benchmark::DoNotOptimize(o.size());
    state.PauseTiming();
    o.close();
    state.ResumeTiming();
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_BuildSortWrite4M)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildSortInMemory4M(benchmark::State& state) {
  keys();
  for (auto _ : state) {
    Order o = build("");
    benchmark::DoNotOptimize(o.size());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_BuildSortInMemory4M)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reopening validates the whole file: checksum, record numbers, key order.
void BM_Reopen4M(benchmark::State& state) {
  std::string path = scratch_file();
  build(path).close();
  for (auto _ : state) {
    Order o;
    OrderStatus st = Order::open(path, kRecords, o);
    if (!st.ok()) state.SkipWithError(st.message.c_str());
    benchmark::DoNotOptimize(o.size());
    o.close();
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_Reopen4M)->Unit(benchmark::kMillisecond)->UseRealTime();

const Order& seek_order() {
  static const Order o = build("");
  return o;
}

// The search keys lie one after the other in the order they are asked for, so
// that what is measured is the seek, not fetching the search key.
void run_seeks(benchmark::State& state, const std::vector<std::uint32_t>& sequence) {
  const Order& o = seek_order();
  const std::vector<char>& k = keys();
  std::vector<char> searches(sequence.size() * kKeyLength);
  for (std::size_t i = 0; i < sequence.size(); ++i) {
    std::copy_n(k.data() + std::size_t{sequence[i]} * kKeyLength, kKeyLength,
                searches.data() + i * kKeyLength);
  }
  std::size_t i = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    Order::SeekResult r = o.seek(searches.data() + i * kKeyLength, kKeyLength);
    found += r.found;
    if (++i == sequence.size()) i = 0;
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_SeekRandom(benchmark::State& state) {
  std::vector<std::uint32_t> seq(kRecords);
  for (std::uint32_t i = 0; i < kRecords; ++i) seq[i] = i;
  std::shuffle(seq.begin(), seq.end(), std::mt19937(1));
  run_seeks(state, seq);
}
BENCHMARK(BM_SeekRandom);

// The pattern of the year-window loop: each seek asks for the same key or the
// next larger one.
void BM_SeekAscending(benchmark::State& state) {
  const Order& o = seek_order();
  std::vector<std::uint32_t> seq(kRecords);
  for (std::uint32_t i = 0; i < kRecords; ++i) seq[i] = o.recno_at(i) - 1;
  run_seeks(state, seq);
}
BENCHMARK(BM_SeekAscending);

}  // namespace

BENCHMARK_MAIN();
