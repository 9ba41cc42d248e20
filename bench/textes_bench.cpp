// One catalogue lookup with two arguments, the common case of a journal line shown on
// the page or in a document. The catalogue is unpacked before timing starts.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "textes/catalogue.hpp"

namespace {

void BM_LookupTwoArguments(benchmark::State& state) {
  const std::vector<std::string> args = {"12", "340"};
  benchmark::DoNotOptimize(quorv::textes::text_catalogue());
  for (auto _ : state) {
    std::string text = quorv::textes::lookup_text("fr", "doc.chain_broken", args);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_LookupTwoArguments);

void BM_UnpackCatalogue(benchmark::State& state) {
  for (auto _ : state) {
    quorv::textes::TextCatalogue catalogue = quorv::textes::load_text_catalogue();
    benchmark::DoNotOptimize(catalogue);
  }
}
BENCHMARK(BM_UnpackCatalogue)->Unit(benchmark::kMillisecond);

}  // namespace
