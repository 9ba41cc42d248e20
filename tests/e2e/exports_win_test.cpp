// The console's incident dossier of the journal that the running guard
// writes, checked by the guard's own --verify from the copy in the dossier.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/quorv-app/exports/incident_dossier.hpp"
#include "journal/dossier.hpp"
#include "journal/journal_files.hpp"
#include "journal/journal_folder.hpp"
#include "journal/timestamp.hpp"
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

TEST(ConsoleExports, DossierOfTheRunningGuardsJournalVerifiesAndDetectsOneChangedByte) {
  QUORV_ASSERT_SANDBOXED();  // the guard plants canaries and decoys
  const testing::ScratchFolder scratch(testing::temp_folder_named("quorv-exports"));
  const fs::path& root = scratch.path();
  fs::create_directories(root / "appdata");
  // The journal stays in the machine's ProgramData, where the console looks for it.
  const std::map<std::string, std::string> env{{"APPDATA", (root / "appdata").string()}};
  const std::uint64_t started = journal::now_ms();

  std::optional<fs::path> journal_folder;
  {
    testing::RunningProgram running(guard(), {}, env);
    ASSERT_TRUE(running.wait_for_output("le substrat veille")) << running.output();
    testing::wait_until("three entries in the machine's journal", [&] {
      journal_folder = journal::find_journal_dir().value_or(std::nullopt);
      return journal_folder && journal::load_journal(*journal_folder).entries.size() >= 3;
    });
    const auto stop = testing::stop_guard(guard(), env);
    EXPECT_EQ(stop.exit_code, 0) << stop.out;
    // The loop writes the journal out as it ends; the process itself stays.
    testing::wait_until("the substrate's thread to end",
                        [&] { return !testing::thread_names(running.pid()).contains("quorv-substrat"); });
  }

  // This run's entries: earlier runs in the same prefix stay out of the window.
  const auto copy_guard = [](const fs::path& folder) { return exports::copy_tool_file(fs::path(guard()), folder); };
  const auto dossier = exports::write_incident_dossier(*journal_folder, root / "out", "20260304050607", started - 1000,
                                                       "en", copy_guard);
  ASSERT_TRUE(dossier) << dossier.error();
  ASSERT_TRUE(dossier->tool);
  EXPECT_GE(dossier->entries, 3u);
  EXPECT_TRUE(std::holds_alternative<journal::SealIntact>(dossier->chain));

  const std::string tool = (dossier->folder / "quorv-guard.exe").string();
  const std::string folder = dossier->folder.string();
  const auto valid = testing::run_program(tool, {"--verify", folder});
  EXPECT_EQ(valid.exit_code, 0) << valid.out;
  EXPECT_NE(valid.out.find(journal::render_dossier_verdict(journal::DossierOk{dossier->entries}, "en")),
            std::string::npos)
      << valid.out;

  const fs::path journal_copy = dossier->folder / "JOURNAL.jsonl";
  std::string bytes;
  {
    std::ifstream in(journal_copy, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
  }
  bytes[bytes.size() / 2] ^= 1;
  std::ofstream(journal_copy, std::ios::binary | std::ios::trunc) << bytes;
  const auto modified = testing::run_program(tool, {"--verify", folder});
  EXPECT_EQ(modified.exit_code, 1) << modified.out;
  const std::string first_line = journal::render_dossier_verdict(journal::DossierModified{"x", "y"}, "en");
  EXPECT_NE(modified.out.find(first_line.substr(0, first_line.find('\n'))), std::string::npos) << modified.out;
}

}  // namespace
}  // namespace quorv
