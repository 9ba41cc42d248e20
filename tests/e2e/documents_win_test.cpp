// The console's reading of a journal that the real guard wrote agrees with the
// guard's own tools: the summary with --bilan, the seals with the probe.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/quorv-app/documents/journal_evidence.hpp"
#include "journal/entree_reader.hpp"
#include "journal/journal_files.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/guard_stop.hpp"
#include "tests/support/process_threads.hpp"
#include "tests/support/sandbox.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/support/wait.hpp"

namespace quorv {
namespace {
namespace fs = std::filesystem;

std::string guard() { return testing::program_from_env("QUORV_GUARD_EXE"); }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The probe's journal block: one line per journal file, after the folder line.
std::vector<std::string> probe_journal_block(const std::string& out) {
  const std::vector<std::string> lines = lines_of(out);
  std::vector<std::string> block;
  auto it = std::ranges::find(lines, "--- le journal sur disque ---");
  if (it == lines.end()) return block;
  for (it += 2; it != lines.end() && !it->empty(); ++it) block.push_back(*it);
  return block;
}

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text up to the line that holds its `count`-th readable entry.
std::string first_entries(const std::string& text, std::uint64_t count) {
  std::size_t start = 0;
  std::uint64_t seen = 0;
  while (start < text.size() && seen < count) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string_view line(text.data() + start, end - start);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (journal::deserialize_entree(line)) ++seen;
    start = end;
  }
  return text.substr(0, start);
}

// The guard's wording of the same verdict.
std::string guard_seal_text(const documents::JournalFileSeal& seal) {
  if (seal.sceau == "intacte") return "sceau intact sur " + std::to_string(seal.entrees) + " entree(s)";
  if (seal.sceau == "rompue")
    return "sceau rompu a la ligne " + std::to_string(seal.sceau_ligne) + ", sur " + std::to_string(seal.entrees) +
           " entree(s) lues";
  return "journal vide";
}

// The number after "<label> : " in the --bilan printout.
std::optional<std::uint64_t> bilan_figure(const std::string& out, const std::string& label) {
  for (const std::string& line : lines_of(out))
    if (line.starts_with(label)) {
      const std::size_t colon = line.find(": ");
      if (colon != std::string::npos) return std::stoull(line.substr(colon + 2));
    }
  return std::nullopt;
}

TEST(ConsoleDocuments, SummaryAndSealsAgreeWithTheGuardsOwnTools) {
  QUORV_ASSERT_SANDBOXED();  // the guard plants canaries and decoys
  const testing::ScratchFolder scratch(testing::temp_folder_named("quorv-documents"));
  const fs::path& root = scratch.path();
  fs::create_directories(root / "appdata");
  fs::create_directories(root / "programdata");
  const std::map<std::string, std::string> env{{"APPDATA", (root / "appdata").string()},
                                               {"ProgramData", (root / "programdata").string()},
                                               {"QUORV_WINE_GUARD_ANY_ACCOUNT", "1"}};
  const fs::path folder = root / "programdata" / "Quorvane" / "journal";

  {
    testing::RunningProgram running(guard(), {}, env);
    ASSERT_TRUE(running.wait_for_output("le substrat veille")) << running.output();
    testing::wait_until("three journal entries", [&] { return journal::load_journal(folder).entries.size() >= 3; });

    // The probe's own visit is journalled after it read the files: the
    // console checks each file as the probe read it, the live file cut after
    // the entries the probe counted.
    testing::ChildResult probe;
    std::vector<std::string> block;
    testing::wait_until(
        "the substrate's first snapshot, read by the probe",
        [&] {
          probe = testing::run_program(guard(), {"--sonde"}, env);
          block = probe_journal_block(probe.out);
          return !block.empty();
        },
        std::chrono::milliseconds(200));
    const std::vector<fs::path> files = journal::list_journal_files(folder);
    ASSERT_EQ(block.size(), files.size()) << probe.out;
    fs::create_directories(root / "as-read");
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::string text = read(files[i]);
      const std::size_t counted = block[i].find("sceau intact sur ");
      if (counted != std::string::npos)
        text = first_entries(text, std::stoull(block[i].substr(counted + std::string("sceau intact sur ").size())));
      const fs::path as_read = root / "as-read" / files[i].filename();
      std::ofstream(as_read, std::ios::binary) << text;
      const documents::JournalFileSeal seal = documents::journal_file_seal(as_read);
      EXPECT_TRUE(block[i].starts_with("  " + seal.nom + " ")) << block[i];
      EXPECT_TRUE(block[i].ends_with("  " + guard_seal_text(seal))) << block[i];
    }
    EXPECT_EQ(documents::journal_evidence(folder).fichiers.back().sceau, "intacte");

    const auto stop = testing::stop_guard(guard(), env);
    EXPECT_EQ(stop.exit_code, 0) << stop.out;
    // The loop writes the journal out as it ends; the process itself stays.
    testing::wait_until("the substrate's thread to end",
                        [&] { return !testing::thread_names(running.pid()).contains("quorv-substrat"); });
  }

  const documents::JournalSummary summary = documents::journal_evidence(folder);
  const auto bilan = testing::run_program(guard(), {"--bilan"}, env);
  ASSERT_EQ(bilan.exit_code, 0) << bilan.out;
  EXPECT_GE(summary.stats.entrees, 3u);
  EXPECT_EQ(bilan_figure(bilan.out, "entrees      :"), summary.stats.entrees) << bilan.out;
  EXPECT_EQ(bilan_figure(bilan.out, "sessions     :"), summary.stats.sessions) << bilan.out;
  EXPECT_EQ(summary.illisibles, 0u);
}

}  // namespace
}  // namespace quorv
