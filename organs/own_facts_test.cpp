/*
 * Checks own_program_paths on real files in folders under the temp directory, which each test
 * empties before use and removes afterwards.
 */
#include "organs/own_facts.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace quorv::organs {
namespace {
namespace fs = std::filesystem;

TEST(OwnProgramPaths, TheGuardFirstThenTheConsolesBesideIt) {
  const fs::path folder = fs::temp_directory_path() / "quorv-own-facts";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path guard = folder / "quorv-guard.exe";
  EXPECT_EQ(own_program_paths(guard), (std::vector<std::string>{"quorv-guard.exe"})) << "installed alone";
  std::ofstream(folder / "quorv-app.exe") << "x";
  std::ofstream(folder / "Quorvane.exe") << "x";
  // Quorvane.exe comes first although it was created second: the order is the function's own, not
  // the folder's.
  EXPECT_EQ(own_program_paths(guard), (std::vector<std::string>{"quorv-guard.exe", "Quorvane.exe", "quorv-app.exe"}));
  // The guard's own name is already listed here, so the console of the same name is not added
  // again.
  EXPECT_EQ(own_program_paths(folder / "Quorvane.exe"), (std::vector<std::string>{"Quorvane.exe", "quorv-app.exe"}))
      << "no name twice";
  fs::remove_all(folder);
}

TEST(OwnProgramPaths, NamesAreUtf8InAFolderNamedOutsideAscii) {
  const fs::path folder = fs::temp_directory_path() / fs::path(u8"quorv-dossier-\u00e9t\u00e9-\u65e5\u672c");
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::ofstream(folder / "Quorvane.exe") << "x";
  // U+00E9 must come out as the two UTF-8 bytes C3 A9.
  EXPECT_EQ(own_program_paths(folder / fs::path(u8"garde-\u00e9.exe")),
            (std::vector<std::string>{"garde-\xC3\xA9.exe", "Quorvane.exe"}));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace quorv::organs
