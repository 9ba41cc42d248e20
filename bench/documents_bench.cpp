// The console's journal commands over a full journal: six files of 4 MiB,
// every line chained as the guard writes it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/quorv-app/documents/journal_evidence.hpp"
#include "app/quorv-app/documents/report.hpp"
#include "journal/entree_format.hpp"
#include "journal/journal_files.hpp"
#include "journal/timestamp.hpp"

namespace {

// Size and start time of a made-up journal that both benchmarks read. full_journal() builds it on
// disk once, from sample(), before the first timed loop; the loops then read that folder and turn
// the result into JSON text. The folder stays in the temporary directory until a later run
// replaces it.
constexpr std::size_t kFileBytes = 4 * 1024 * 1024;
constexpr std::uint64_t kStartMs = 1'772'000'000'000;

const char* const kOrgans[] = {"fichiers", "reseau", "processus", "substrat", "appareil", "habitude", "zones", "flux"};

// Derives the varying fields from i, so each run builds the same entries. The order of the verdict
// tests matters: i = 1261 divides by both 97 and 13 and comes out as suspect. At 250 ms apart, a
// session of 50,000 entries spans 12,500 seconds.
quorv::journal::Entree sample(std::uint64_t i) {
  quorv::journal::Entree e;
  e.ms = kStartMs + i * 250;
  e.at = quorv::journal::at_text(e.ms);
  e.session = "session-" + std::to_string(i / 50'000);
  e.tick = i;
  e.organ = kOrgans[i % 8];
  e.verdict = i % 97 == 0 ? "suspect" : i % 13 == 0 ? "notice" : "normal";
  e.key = i % 11 == 0 ? "event.encryption_burst" : "event.tick_summary";
  e.value = "program" + std::to_string(i % 300) + ".exe";
  e.magnitude = static_cast<float>(i % 100) / 100.0f;
  if (i % 5 == 0) e.trace.push_back({e.organ, "observe", "clue.spread", "12", 3});
  return e;
}

const std::filesystem::path& full_journal() {
  static const std::filesystem::path folder = [] {
    const auto path = std::filesystem::temp_directory_path() / "quorv-documents-bench";
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    std::string prev;
    std::uint64_t i = 0;
    // Counts down so that the live file is filled last. i and prev run on across files: the first
    // line of file 4 links to the last line of file 5.
    for (int n = 5; n >= 0; --n) {
      const auto file = n == 0 ? path / "journal.jsonl" : quorv::journal::rotated_journal_file(path, n);
      std::string text;
      // Stopping 1 KiB short keeps the file within 4 MiB as long as the last line added is under 1
      // KiB.
      while (text.size() < kFileBytes - 1024) {
        quorv::journal::Entree e = sample(i++);
        e.prev = prev;
        quorv::journal::append_entree(text, e);
        text += '\n';
        prev = quorv::journal::entree_hash(e);
      }
      std::ofstream(file, std::ios::binary) << text;
    }
    return path;
  }();
  return folder;
}

void BM_LirePreuve(benchmark::State& state) {
  const auto& folder = full_journal();
  for (auto _ : state)
    benchmark::DoNotOptimize(quorv::documents::journal_summary_json(quorv::documents::journal_evidence(folder)).dump());
  state.counters["entrees"] = static_cast<double>(quorv::documents::journal_evidence(folder).stats.entrees);
}
BENCHMARK(BM_LirePreuve)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LireRapport(benchmark::State& state) {
  const auto& folder = full_journal();
  // Counted from the first entry, not read from the clock, so each run asks for the same span.
  const std::uint64_t now = kStartMs + 5 * 86'400'000ull;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        quorv::documents::report_json(quorv::documents::build_report(folder, state.range(0), now)).dump());
}
BENCHMARK(BM_LireRapport)->Arg(1)->Arg(7)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
