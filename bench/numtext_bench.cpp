// Micro-benchmarks of the number/text rules: the conversions every numeric
// field store, field read, index key and export line goes through.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/numtext.h"
#include "core/strfuncs.h"

namespace {

constexpr std::size_t kValues = 4096;  // a power of two, for the index mask

// Weights as the analysis stores them: mostly small, some up to a few
// thousand, with full double mantissas.
std::vector<double> weights() {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> exponent(-3.0, 3.5);
  std::vector<double> v(kValues);
  for (double& x : v) x = std::pow(10.0, exponent(rng));
  return v;
}

std::vector<std::string> field_texts() {
  std::vector<std::string> texts;
  texts.reserve(kValues);
  for (double x : weights())
    texts.push_back(tavix::number_to_text(tavix::Value::real(x, 10, 4), 10, 4));
  return texts;
}

void BM_NumberToTextDouble_10_4(benchmark::State& state) {
  const std::vector<double> v = weights();
  char out[10];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tavix::number_to_text(v[i++ & (kValues - 1)], 10, 4, out));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumberToTextDouble_10_4);

void BM_NumberToTextInteger_4_0(benchmark::State& state) {
  char out[4];
  std::int64_t year = 1980;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tavix::number_to_text(year, 4, 0, out));
    benchmark::ClobberMemory();
    year = year == 2020 ? 1980 : year + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumberToTextInteger_4_0);

void BM_TextToNumber_10_4(benchmark::State& state) {
  const std::vector<std::string> texts = field_texts();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& t = texts[i++ & (kValues - 1)];
    benchmark::DoNotOptimize(tavix::text_to_number(t.data(), t.size()));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextToNumber_10_4);

void BM_NumericFieldValue_10_4(benchmark::State& state) {
  const std::vector<std::string> texts = field_texts();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& t = texts[i++ & (kValues - 1)];
    benchmark::DoNotOptimize(tavix::numeric_field_value(t.data(), 10, 4));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumericFieldValue_10_4);

// STR of a field value: the Value-level path, with its string result.
void BM_Str_10_4(benchmark::State& state) {
  const std::vector<double> v = weights();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tavix::str(tavix::Value::real(v[i++ & (kValues - 1)], 10, 4)));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Str_10_4);

}  // namespace

BENCHMARK_MAIN();
