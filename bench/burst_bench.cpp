// The ransom road under a flood: file records of 50 programs at the intake's
// bound, through the trace intake, the file bursts, their judgement and the
// replaced-file zones, with the burst and zone tables at their caps. Measured
// per perception pass (every waiting record taken) and per round driver call
// (256 new records a call, a pass every 30 calls at 60 calls a second).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "perception/fake_perception.hpp"
#include "perception/file_bursts.hpp"
#include "perception/replaced_zones.hpp"
#include "substrate/round.hpp"

namespace {

using namespace quorv;

constexpr std::uint32_t kPrograms = 50;
constexpr std::uint32_t kFirstPid = 1000;
constexpr int kFilesPerProgram = 2000;

// The record `n` of the flood: programs in turn, each through its own 2000
// documents in 20 folders, one record in four a rename to a new extension.
organs::FileEvent flood_record(std::uint64_t n) {
  const auto program = static_cast<std::uint32_t>(n % kPrograms);
  const auto file = static_cast<int>((n / kPrograms) % kFilesPerProgram);
  std::string path = "c:\\users\\u\\documents\\p" + std::to_string(program) + "\\d" + std::to_string(file % 20) +
                     "\\rapport" + std::to_string(file) + ".docx";
  const bool rename = n % 4 == 3;
  if (rename) path += ".locked";
  return {std::move(path), kFirstPid + program, rename};
}

// 50 running programs whose bursts already hold every document and the full
// extension sets, and 96 zones of 512 replaced paths each.
void fill_to_caps(substrate::PerceptionFixture &f) {
  f.state.round.trace_channel = std::make_shared<organs::TraceChannel>();
  for (std::uint32_t p = 0; p < kPrograms; ++p)
    f.system->rows.push_back(substrate::row(kFirstPid + p, "prog" + std::to_string(p) + ".exe"));
  for (std::uint64_t n = 0; n < std::uint64_t{kPrograms} * kFilesPerProgram * 2; ++n) {
    const organs::FileEvent e = flood_record(n);
    substrate::feed_file_event(f.state, e.path, e.pid, e.removal, 0);
  }
  for (std::uint32_t p = 0; p < kPrograms; ++p)
    for (int x = 0; x < 40; ++x) {
      substrate::feed_file_event(f.state, "c:\\users\\u\\x\\f.r" + std::to_string(x), kFirstPid + p, true, 0);
      substrate::feed_file_event(f.state, "c:\\users\\u\\x\\f.o" + std::to_string(x), kFirstPid + p, false, 0);
    }
  for (int z = 0; z < 96; ++z)
    for (int i = 0; i < 512; ++i)
      substrate::note_replacement(f.state.tables.zones,
                                  "c:\\users\\u\\z" + std::to_string(z) + "\\f" + std::to_string(i) + ".x", 0);
}

// One pass taking 8192 waiting records.
void BM_BurstFloodPass(benchmark::State &st) {
  substrate::PerceptionFixture f;
  fill_to_caps(f);
  std::uint64_t n = 0;
  for (auto _ : st) {
    st.PauseTiming();
    for (std::size_t i = 0; i < substrate::kMaxPendingTrace; ++i)
      f.state.round.tracage_en_attente.push_back(flood_record(n++));
    f.system->clock += std::chrono::milliseconds(500);
    st.ResumeTiming();
    f.pass();
  }
  st.counters["bursts"] = static_cast<double>(f.state.tables.rafales_processus.size());
  st.counters["zones"] = static_cast<double>(f.state.tables.zones.size());
}
BENCHMARK(BM_BurstFloodPass)->Unit(benchmark::kMicrosecond);

// The round driver with 256 new records at every call.
void BM_BurstFloodRound(benchmark::State &st) {
  substrate::PerceptionFixture f;
  fill_to_caps(f);
  std::uint64_t n = 0;
  for (auto _ : st) {
    st.PauseTiming();
    for (std::size_t i = 0; i < substrate::kTraceMovesPerRound; ++i)
      (void)f.state.round.trace_channel->try_send(flood_record(n++));
    f.system->clock += std::chrono::microseconds(16'667);
    st.ResumeTiming();
    substrate::run_round(f.state, f.mesh, 1.0f / 60);
  }
  st.counters["bursts"] = static_cast<double>(f.state.tables.rafales_processus.size());
}
BENCHMARK(BM_BurstFloodRound)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
