// Program pseudonyms are computed on every familiarity lookup, never cached.
#include <benchmark/benchmark.h>

#include <numeric>

#include "state/baseline.hpp"
#include "state/pseudonym.hpp"

namespace {

// Bytes counting up from 1: a fixed key gives the same pseudonyms on every run.
quorv::state::InstallKey key() {
  quorv::state::InstallKey k;
  std::iota(k.begin(), k.end(), std::uint8_t{1});
  return k;
}

void PseudonymAscii(benchmark::State& state) {
  const auto k = key();
  for (auto _ : state) benchmark::DoNotOptimize(quorv::state::program_pseudonym(k, "MicrosoftEdgeUpdate.EXE"));
}
BENCHMARK(PseudonymAscii);

void PseudonymNonAscii(benchmark::State& state) {
  const auto k = key();
  // The literal is split after the first escape because a hex escape takes every hex digit that
  // follows, and the d of the next word is one.
  for (auto _ : state)
    benchmark::DoNotOptimize(quorv::state::program_pseudonym(k,
                                                             "\xC3\x89"
                                                             "diteurT\xC3\x89XTE.exe"));
}
BENCHMARK(PseudonymNonAscii);

void IsKnownProgramIn500(benchmark::State& state) {
  const auto k = key();
  std::map<std::string, std::uint32_t> programs;
  // The map is keyed by pseudonym, not by name, so the timed lookup has to derive the pseudonym of
  // prog250.exe before it can find its entry.
  for (int i = 0; i < 500; ++i) programs[quorv::state::program_pseudonym(k, "prog" + std::to_string(i) + ".exe")] = 1;
  for (auto _ : state) benchmark::DoNotOptimize(quorv::state::is_known_program(programs, k, "prog250.exe"));
}
BENCHMARK(IsKnownProgramIn500);

// A save writes the whole record; 500 familiar programs and a consent list.
void SerializeBaseline500(benchmark::State& state) {
  const auto k = key();
  quorv::state::Baseline baseline;
  for (int i = 0; i < 500; ++i) baseline.programs[quorv::state::program_pseudonym(k, std::to_string(i))] = i;
  // Only this benchmark adds a consent list; the record read back in the next one has none, so the
  // two times cover texts of different length.
  baseline.consents = std::string(4000, 'c');
  for (auto _ : state) benchmark::DoNotOptimize(quorv::state::serialize_baseline(baseline));
}
BENCHMARK(SerializeBaseline500);

void DeserializeBaseline500(benchmark::State& state) {
  const auto k = key();
  quorv::state::Baseline baseline;
  for (int i = 0; i < 500; ++i) baseline.programs[quorv::state::program_pseudonym(k, std::to_string(i))] = i;
  // Written once before timing, so only the reading is measured.
  const std::string json = quorv::state::serialize_baseline(baseline);
  for (auto _ : state) benchmark::DoNotOptimize(quorv::state::deserialize_baseline(json));
}
BENCHMARK(DeserializeBaseline500);

}  // namespace
