// The guard in console mode plants its canaries and decoys in the console
// user's folders and lists them; --retire removes the listed files that still
// hold what was planted.
#include <gtest/gtest.h>
#include <windows.h>

#include <cwctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "organs/trap_names.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/sandbox.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/support/wait.hpp"

namespace quorv {
namespace {
namespace fs = std::filesystem;

std::string guard() { return testing::program_from_env("QUORV_GUARD_EXE"); }

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path profile() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"USERPROFILE", buffer, MAX_PATH);
  return fs::path(std::wstring(buffer, n));
}

// Traps other runs left in the sandboxed prefix would take the decoys' places.
void clear_trap_files(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (organs::has_canary_name_shape(name) || organs::decoy_kind_of_name(name)) {
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
      fs::remove(entry.path(), ec);
    }
  }
}

// The profile's path as the guard found it may differ from USERPROFILE in case.
std::wstring lower(const fs::path& path) {
  std::wstring text = path.wstring();
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

struct Listed {
  std::string digest;
  fs::path path;
};

std::vector<Listed> parse(const std::string& list) {
  std::vector<Listed> lines;
  std::istringstream in(list);
  for (std::string line; std::getline(in, line);) lines.push_back({line.substr(0, 64), line.substr(65)});
  return lines;
}

TEST(Traps, PlantedByTheGuardThenRemovedByRetire) {
  QUORV_ASSERT_SANDBOXED();
  const fs::path home = profile();
  for (const char* folder : {"Documents", "Pictures"}) fs::create_directories(home / folder);
  for (const fs::path& folder : {home / "Documents", home / "Pictures", home}) clear_trap_files(folder);

  const testing::ScratchFolder scratch(testing::temp_folder_named("quorv-traps-e2e"));
  const fs::path& root = scratch.path();
  fs::create_directories(root / "appdata");
  const std::map<std::string, std::string> env{{"APPDATA", (root / "appdata").string()},
                                               {"ProgramData", (root / "programdata").string()}};
  std::string list;
  {
    testing::RunningProgram running(guard(), {}, env);
    ASSERT_TRUE(running.wait_for_output("le substrat veille")) << running.output();
    // The substrate thread plants after the runtime has started it, then
    // writes the list once, whole, under its name.
    const fs::path list_file = root / "appdata" / "Quorvane" / "pieges.txt";
    testing::wait_until("the guard's trap list", [&] { return fs::exists(list_file) || !running.running(); });
    ASSERT_TRUE(fs::exists(list_file)) << running.output();
    list = read(list_file);
  }
  const std::vector<Listed> listed = parse(list);
  ASSERT_EQ(listed.size(), 8u) << list;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const std::string name = listed[i].path.filename().string();
    EXPECT_EQ(organs::has_canary_name_shape(name), i < 5) << "canaries first: " << name;
    EXPECT_TRUE(GetFileAttributesW(listed[i].path.c_str()) & FILE_ATTRIBUTE_HIDDEN) << name;
  }
  EXPECT_EQ(lower(listed[0].path.parent_path()), lower(home / "Documents"));
  EXPECT_EQ(lower(listed[2].path.parent_path()), lower(home / "Pictures"));
  EXPECT_EQ(lower(listed[4].path.parent_path()), lower(home));
  EXPECT_EQ(lower(listed[5].path), lower(home / "Documents" / "wallet.dat"));
  EXPECT_EQ(lower(listed[7].path), lower(home / "Login Data"));

  // --retire reads the list from the system account's data folder under SystemRoot
  // (Wine keeps SystemRoot at the prefix's own Windows folder).
  wchar_t system_root[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"SystemRoot", system_root, MAX_PATH);
  ASSERT_GT(n, 0u);
  const fs::path service_list = fs::path(std::wstring(system_root, n)) / "System32" / "config" / "systemprofile" /
                                "AppData" / "Roaming" / "Quorvane" / "pieges.txt";
  const testing::ScratchFolder service_folder(service_list.parent_path());
  fs::copy_file(root / "appdata" / "Quorvane" / "pieges.txt", service_list, fs::copy_options::overwrite_existing);
  const fs::path changed = listed[5].path;
  SetFileAttributesW(changed.c_str(), FILE_ATTRIBUTE_NORMAL);
  std::ofstream(changed, std::ios::binary | std::ios::app) << "the user's own bytes";

  const auto retire = testing::run_program(guard(), {"--retire"});
  EXPECT_EQ(retire.out, "aucun service a retirer\npieges retires : 7\n");
  EXPECT_EQ(retire.exit_code, 0);
  for (const Listed& line : listed) EXPECT_EQ(fs::exists(line.path), line.path == changed) << line.path;
  EXPECT_FALSE(fs::exists(service_list));

  fs::remove(changed);
}

}  // namespace
}  // namespace quorv
