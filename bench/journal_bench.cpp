// The journal's costs: entries the writer appends per second, and the chain
// check's throughput next to the raw SHA-256 throughput of the same bytes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "journal/canonical_line.hpp"
#include "journal/chain_check.hpp"
#include "journal/entree_format.hpp"
#include "journal/entree_reader.hpp"
#include "journal/writer.hpp"
#include "sys/sha256.hpp"

namespace {

using quorv::journal::Entree;
using quorv::journal::Etape;

// Measures the journal from several sides on the same kind of entry. typical_entry() makes the
// record, journal_text() chains many of them into one shared text, and journal_lines() cuts that
// text into views. The append benchmark drives a real writer thread, the serialising ones work on
// a single entry, and the others run over the shared text, so their throughputs can be set side by
// side. The entry leaves prev empty: a caller that needs a link sets it before serialising.
Entree typical_entry(std::uint64_t n) {
  Entree e;
  e.at = "2026-01-02T03:04:05.006Z";
  e.ms = 1767323045006 + n * 16;
  e.session = "1767322990000";
  e.tick = n;
  e.verdict = "suspect";
  e.organ = "processus";
  e.key = "event.file_burst";
  e.value = "C:\\Users\\anne\\Documents\\rapport-" + std::to_string(n) + ".docx";
  e.magnitude = 0.125f * static_cast<float>(n % 9);
  e.priority = "a_regarder";
  e.trace = {Etape{"fichiers", "observe", "trace.burst", "240 fichiers en 3 s", 12},
             Etape{"processus", "deduit", "trace.unusual", "premier lancement", std::nullopt}};
  return e;
}

// About 4 MiB of journal lines, chained as the writer chains them.
const std::string &journal_text() {
  // Built on the first call, which the benchmarks make before their timed loop. Being static, it
  // also outlives the views that journal_lines() hands out.
  static const std::string text = [] {
    std::string out;
    std::string head;
    // The size is tested before each line is added, so the text ends on a whole line at or just
    // past the limit.
    for (std::uint64_t n = 0; out.size() < quorv::journal::kJournalRotationBytes; ++n) {
      Entree e = typical_entry(n);
      e.prev = head;
      const std::string line = quorv::journal::serialize_entree(e);
      // Hashes the line already at hand instead of serialising the entry again. The newline is
      // added afterwards and stays out of the hash.
      head = quorv::journal::canonical_text_hash(line);
      out += line;
      out += '\n';
    }
    return out;
  }();
  return text;
}

std::vector<std::string_view> journal_lines() {
  std::vector<std::string_view> lines;
  std::string_view rest = journal_text();
  while (!rest.empty()) {
    // Relies on the newline that ends each line of the text. Without it find would give npos, end
    // + 1 would wrap to 0, and the loop would never advance.
    const std::size_t end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  return lines;
}

void BM_WriterAppend(benchmark::State &state) {
  std::random_device seed;
  // The random suffix keeps runs from appending to each other's journal.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quorv-journal-bench-" + std::to_string(seed()));
  std::filesystem::create_directories(folder);
  auto counters = std::make_shared<quorv::journal::JournalCounters>();
  auto channel = quorv::journal::make_journal_channel(counters);
  std::thread writer(quorv::journal::journal_writer_thread, folder, std::move(channel.receiver), counters);
  const Entree entry = typical_entry(7);
  // The queue holds 1024 entries, so the producer soon runs at the writer's
  // pace.
  for (auto _ : state)
    while (!channel.sender.offer(entry)) std::this_thread::yield();
  { auto gone = std::move(channel.sender); }
  // The sender has just been moved into a block that ends, so it is destroyed before the wait for
  // the writer. The join comes before the counter is read and the folder removed, since the writer
  // uses both. Entries still queued when the loop ends are written outside the timing.
  writer.join();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.counters["written"] = static_cast<double>(counters->journal_written.load());
  std::filesystem::remove_all(folder);
}
// Wall time, because the writing happens on another thread, whose work the producer's CPU time
// would miss.
BENCHMARK(BM_WriterAppend)->UseRealTime();

void BM_SerializeAndHash(benchmark::State &state) {
  Entree e = typical_entry(3);
  // typical_entry() leaves prev empty; filling it makes the hashed line as long as one with a
  // 32-character link.
  e.prev = "0123456789abcdef0123456789abcdef";
  for (auto _ : state) benchmark::DoNotOptimize(quorv::journal::entree_hash(e));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_SerializeAndHash);

// The same record through nlohmann, for comparison with the canonical writer.
void BM_SerializeNlohmann(benchmark::State &state) {
  const Entree e = typical_entry(3);
  for (auto _ : state) {
    // ordered_json keeps the fields in the order given here, where plain json would sort them by
    // name. Building the object is timed along with dump().
    nlohmann::ordered_json j = {{"at", e.at},
                                {"ms", e.ms},
                                {"session", e.session},
                                {"tick", e.tick},
                                {"verdict", e.verdict},
                                {"organ", e.organ},
                                {"key", e.key},
                                {"value", e.value},
                                {"magnitude", e.magnitude},
                                {"priority", e.priority}};
    nlohmann::ordered_json trace = nlohmann::ordered_json::array();
    for (const Etape &s : e.trace) {
      nlohmann::ordered_json step = {{"organ", s.organ}, {"evidence", s.evidence}, {"key", s.key}, {"value", s.value}};
      // The key is left out when the step has no node. Of the two steps in typical_entry(), the
      // first has one and the second does not.
      if (s.node) step["node"] = *s.node;
      trace.push_back(std::move(step));
    }
    j["trace"] = std::move(trace);
    j["prev"] = e.prev;
    benchmark::DoNotOptimize(j.dump());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_SerializeNlohmann);

void BM_SerializeCanonical(benchmark::State &state) {
  // The same entry as in the nlohmann benchmark, so the two item rates compare directly.
  const Entree e = typical_entry(3);
  for (auto _ : state) benchmark::DoNotOptimize(quorv::journal::serialize_entree(e));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_SerializeCanonical);

void BM_ChainCheck(benchmark::State &state) {
  const std::string &text = journal_text();
  for (auto _ : state) benchmark::DoNotOptimize(quorv::journal::verify_chain(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// Wall time: the check runs on several threads.
BENCHMARK(BM_ChainCheck)->UseRealTime();

// The same check walked by one thread.
void BM_ChainCheckOneThread(benchmark::State &state) {
  const std::string &text = journal_text();
  // The 1 asks for a single slice; the text is the one BM_ChainCheck reads, so the gap between the
  // two shows what the threads gain.
  for (auto _ : state) benchmark::DoNotOptimize(quorv::journal::verify_chain_in_slices(text, 1));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ChainCheckOneThread)->UseRealTime();

// The irreducible part of a chain check: one SHA-256 per line.
void BM_Sha256PerLine(benchmark::State &state) {
  const std::vector<std::string_view> lines = journal_lines();
  for (auto _ : state)
    for (const std::string_view line : lines) benchmark::DoNotOptimize(quorv::sys::sha256(line));
  // Counts the whole text, newlines included, though the hashed views leave them out. The chain
  // checks count the same bytes, so the rates share one base.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * journal_text().size()));
}
BENCHMARK(BM_Sha256PerLine)->UseRealTime();

// SHA-256 over the whole text in one stream: the machine's raw hashing speed.
void BM_Sha256Bulk(benchmark::State &state) {
  const std::string &text = journal_text();
  // One call over all the bytes, newlines included, without the cost of starting and finishing a
  // digest for each line.
  for (auto _ : state) benchmark::DoNotOptimize(quorv::sys::sha256(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Sha256Bulk);

// Reading alone, without hashing.
void BM_ReadLines(benchmark::State &state) {
  const std::vector<std::string_view> lines = journal_lines();
  // One reader serves all the lines and passes, so its construction stays out of the timing.
  quorv::journal::EntreeReader reader;
  for (auto _ : state)
    for (const std::string_view line : lines) benchmark::DoNotOptimize(reader.read(line));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * journal_text().size()));
}
BENCHMARK(BM_ReadLines);

// The quick path of the chain check: recognising the writer's own lines.
void BM_RecognizeCanonicalLines(benchmark::State &state) {
  // The lines are cut before the loop, so the time covers recognition and not the search for line
  // ends.
  const std::vector<std::string_view> lines = journal_lines();
  for (auto _ : state)
    for (const std::string_view line : lines) benchmark::DoNotOptimize(quorv::journal::canonical_line_prev(line));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * journal_text().size()));
}
BENCHMARK(BM_RecognizeCanonicalLines);

}  // namespace
