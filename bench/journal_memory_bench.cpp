// Peak memory of the journal tools on a long journal: `--verify` on a dossier
// and on a journal copy,
// `--bilan` on a journal folder and the writer's start on a live file, each
// run in a child process whose largest resident size the system reports.
//   build/host/bench/journal_memory_bench [megabytes, 200 by default]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "journal/bilan.hpp"
#include "journal/entree_format.hpp"
#include "journal/verify_tool.hpp"
#include "journal/writer.hpp"
#include "sys/sha256.hpp"

namespace {

using quorv::journal::Entree;
using quorv::journal::Etape;

// An entry of a long journal. `distinct` gives every notice and suspect entry
// a finding of its own (a value never seen before), the summary's worst case;
// otherwise findings repeat, as a guard's do.
Entree journal_entry(std::uint64_t n, bool distinct) {
  static const char* const kVerdicts[] = {"normal", "normal", "notice", "normal", "suspect"};
  static const char* const kOrgans[] = {"processus", "fichiers", "reseau", "pieges", "persistance"};
  Entree e;
  e.at = "2026-01-02T03:04:05.006Z";
  e.ms = 1767323045006 + n * 16;
  e.session = "1767322990000";
  e.tick = n;
  e.verdict = kVerdicts[n % 5];
  e.organ = kOrgans[(n / 5) % 5];
  e.key = "event.file_burst";
  e.value = "C:\\Users\\anne\\Documents\\rapport-" + std::to_string(distinct ? n : n % 500) + ".docx";
  e.magnitude = 0.125f * static_cast<float>(n % 9);
  e.priority = "a_regarder";
  e.trace = {Etape{"fichiers", "observe", "trace.burst", "240 fichiers en 3 s", 12},
             Etape{"processus", "deduit", "trace.unusual", "premier lancement", std::nullopt}};
  return e;
}

// Writes a chained journal of about `bytes` to `file`, a line at a time;
// gives its SHA-256 in hexadecimal.
std::string write_journal(const std::filesystem::path& file, std::uint64_t bytes, bool distinct) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  quorv::sys::Sha256 digest;
  std::string head;
  std::uint64_t written = 0;
  for (std::uint64_t n = 0; written < bytes; ++n) {
    Entree e = journal_entry(n, distinct);
    e.prev = head;
    std::string line = quorv::journal::serialize_entree(e);
    head = quorv::journal::canonical_text_hash(line);
    line += '\n';
    out << line;
    digest.update(line);
    written += line.size();
  }
  return quorv::sys::to_hex(digest.finish());
}

struct Measure {
  long max_rss_kib = 0;
  double seconds = 0;
  int exit_code = 0;
};

// Runs `work` in a child process: its peak resident size and its time.
Measure in_child(const std::function<int()>& work) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) _exit(work());
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return {usage.ru_maxrss, elapsed.count(), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

void report(const char* what, const Measure& m) {
  std::printf("%-40s %8.1f MiB peak  %6.2f s  exit %d\n", what, static_cast<double>(m.max_rss_kib) / 1024.0, m.seconds,
              m.exit_code);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
  const std::uint64_t bytes = megabytes * 1'000'000;
  std::random_device seed;
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("quorv-journal-memory-" + std::to_string(seed()));
  const std::filesystem::path dossier = root / "dossier";
  const std::filesystem::path folder = root / "journal";
  std::filesystem::create_directories(dossier);
  std::filesystem::create_directories(folder);

  std::printf("journal of %llu MB\n", static_cast<unsigned long long>(megabytes));
  report("a child that does nothing", in_child([] { return 0; }));

  const std::string digest = write_journal(dossier / "JOURNAL.jsonl", bytes, false);
  std::ofstream(dossier / "MANIFESTE.txt") << "SHA-256 : " << digest << "\n";
  std::filesystem::create_hard_link(dossier / "JOURNAL.jsonl", folder / "journal.jsonl");

  report("--verify (dossier)", in_child([&] {
           std::ostringstream out;
           return quorv::journal::run_verify_tool(dossier.string(), "en", "bench", out);
         }));
  const std::filesystem::path copy = root / "quorvane-journal-20260102-030405.jsonl";
  std::filesystem::create_hard_link(dossier / "JOURNAL.jsonl", copy);
  report("--verify (journal copy)", in_child([&] {
           std::ostringstream out;
           return quorv::journal::run_verify_tool(copy.string(), "en", "bench", out);
         }));
  report("--bilan (findings repeat)", in_child([&] {
           std::ofstream out("/dev/null");
           return quorv::journal::print_bilan(folder, std::nullopt, 0, out) ? 0 : 1;
         }));
  // Last: the writer appends to the live file, which the dossier shares.
  report("writer's start and one entry", in_child([&] {
           auto counters = std::make_shared<quorv::journal::JournalCounters>();
           auto channel = quorv::journal::make_journal_channel(counters);
           if (!channel.sender.offer(journal_entry(0, false))) return 1;
           { auto gone = std::move(channel.sender); }
           quorv::journal::journal_writer_thread(folder, std::move(channel.receiver), counters);
           return counters->journal_written.load() == 1 ? 0 : 1;
         }));

  std::filesystem::remove(folder / "journal.jsonl");
  write_journal(folder / "journal.jsonl", bytes, true);
  report("--bilan (every finding distinct)", in_child([&] {
           std::ofstream out("/dev/null");
           return quorv::journal::print_bilan(folder, std::nullopt, 0, out) ? 0 : 1;
         }));

  std::filesystem::remove_all(root);
  return 0;
}
