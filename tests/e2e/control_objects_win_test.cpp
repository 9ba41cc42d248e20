// A standard user's program that makes the guard's stop event and
// single-instance mutex before the guard starts, and keeps them open to itself:
// the guard refuses both, says so in its journal and keeps guarding.
#include <windows.h>
// (windows.h first)
#include <gtest/gtest.h>
#include <sddl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "journal/entree_reader.hpp"
#include "sys/handle.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/probe_ticks.hpp"
#include "tests/support/sandbox.hpp"
#include "tests/support/standard_user.hpp"
#include "tests/support/wait.hpp"

namespace quorv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<journal::Entree> refusals(const fs::path& journal_file) {
  std::ifstream in(journal_file, std::ios::binary);
  std::vector<journal::Entree> out;
  for (std::string line; std::getline(in, line);)
    if (auto entry = journal::deserialize_entree(line); entry && entry->key == "event.control_object_refused")
      out.push_back(*entry);
  return out;
}

struct SquattedObjects {
  sys::Handle stop;
  sys::Handle single;
};

// Made as a standard user with an access list that lets everyone do everything,
// the mutex held from its creation.
SquattedObjects squat_control_objects() {
  const testing::AsStandardUser standard_user;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;GA;;;WD)", SDDL_REVISION_1, &descriptor, nullptr);
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  SquattedObjects made{sys::Handle(CreateEventW(&attributes, TRUE, FALSE, L"Global\\Quorvane.Substrat.Arret")),
                       sys::Handle(CreateMutexW(&attributes, TRUE, L"Global\\Quorvane.Substrat.Unique"))};
  LocalFree(descriptor);
  return made;
}

TEST(ControlObjectsMadeFirst, NeitherStopNorSilenceTheGuardAndTheRefusalIsJournalled) {
  QUORV_ASSERT_SANDBOXED();  // the guard plants canaries and decoys
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const fs::path root = fs::path(temp) / ("quorv-objets-" + std::to_string(GetCurrentProcessId()));
  fs::remove_all(root);
  fs::create_directories(root / "appdata");
  fs::create_directories(root / "programdata");
  const std::map<std::string, std::string> env{{"APPDATA", (root / "appdata").string()},
                                               {"ProgramData", (root / "programdata").string()},
                                               {"QUORV_WINE_GUARD_ANY_ACCOUNT", "1"}};
  const std::string guard_exe = testing::program_from_env("QUORV_GUARD_EXE");
  const fs::path journal_file = root / "programdata" / "Quorvane" / "journal" / "journal.jsonl";
  const auto probe = [&] { return testing::run_program(guard_exe, {"--sonde"}, env).out; };

  const SquattedObjects squatted = squat_control_objects();
  ASSERT_TRUE(squatted.stop);
  ASSERT_TRUE(squatted.single);
  {
    testing::RunningProgram guard(guard_exe, {}, env);
    ASSERT_TRUE(guard.wait_for_output("le substrat veille")) << guard.output();
    EXPECT_NE(guard.output().find("l'objet d'instance unique a ete cree par un autre programme"), std::string::npos)
        << guard.output();

    std::vector<journal::Entree> refused;
    testing::wait_until("both refusals in the journal", [&] {
      refused = refusals(journal_file);
      return refused.size() >= 2;
    });
    ASSERT_EQ(refused.size(), 2u);
    std::string values = refused[0].value + "\n" + refused[1].value;
    EXPECT_NE(values.find("Global\\Quorvane.Substrat.Unique ; createur : "), std::string::npos) << values;
    EXPECT_NE(values.find("Global\\Quorvane.Substrat.Arret ; createur : "), std::string::npos) << values;
    EXPECT_EQ(values.find("createur : inconnu"), std::string::npos) << values;
    EXPECT_EQ(refused[0].verdict, "suspect");

    // The stop command tells the user this guard does not stop, and leaves the event alone.
    const testing::ChildResult stop = testing::run_program(guard_exe, {"--arrete"}, env);
    EXPECT_EQ(stop.out,
              "Arret sans effet : l'evenement d'arret vient d'un autre programme ; le substrat l'ignore et ne s'arrete "
              "pas.\nPour l'arreter : le bouton de la console, ou Stop-Service QuorvaneCore.\n");
    EXPECT_EQ(stop.exit_code, 1);
    EXPECT_EQ(WaitForSingleObject(squatted.stop.get(), 0), WAIT_TIMEOUT);

    // A guard that took the event stops within a tick of this; this one keeps beating.
    ASSERT_TRUE(SetEvent(squatted.stop.get()));
    std::optional<long long> first;
    std::optional<long long> later;
    for (; !(first && later && *later > *first); std::this_thread::sleep_for(250ms)) {
      const std::optional<long long> now = testing::probe_heartbeats(probe());
      if (!first)
        first = now;
      else
        later = now;
    }
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(later.has_value());
    EXPECT_GT(*later, *first);
    EXPECT_TRUE(guard.running());
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

}  // namespace
}  // namespace quorv
