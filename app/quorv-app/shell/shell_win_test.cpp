// Guard control and the start at logon against the real
// registry and processes under the system.
#include <windows.h>
// objbase.h needs the types of windows.h first.
#include <objbase.h>

#include <gtest/gtest.h>

#include <thread>

#include "app/quorv-app/commands/start_mode.hpp"
#include "app/quorv-app/shell/autostart.hpp"
#include "app/quorv-app/shell/guard_control.hpp"
#include "app/quorv-app/shell/process_list.hpp"
#include "app/quorv-app/shell/toast.hpp"
#include "sys/app_user_model.hpp"
#include "sys/own_program.hpp"
#include "sys/utf.hpp"

namespace quorv::app {
namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Writes the value directly, so that a test can store forms write_console_autostart would not. The
// byte count takes in the terminator c_str() supplies: with extra_nuls at 3, four NULs end the
// stored data.
void set_run_value(DWORD type, const std::wstring& data, int extra_nuls) {
  std::wstring stored = data + std::wstring(static_cast<std::size_t>(extra_nuls), L'\0');
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Quorvane", type, stored.c_str(),
                            static_cast<DWORD>((stored.size() + 1) * sizeof(wchar_t))),
            0);
}

// Works on the current user's real Run key, so the value is removed on both sides of each test and
// none sees what another wrote.
class StartAtLogon : public ::testing::Test {
 protected:
  void SetUp() override {
    HKEY key;
    // Opens the key if it exists and creates it otherwise, so the tests also run under a profile
    // that has no Run key yet.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    RegCloseKey(key);
    // The result is ignored because the value is usually absent here, which makes the deletion
    // fail.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Quorvane");
  }
  void TearDown() override { RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Quorvane"); }
};

TEST_F(StartAtLogon, RoundTripsTheRunValue) {
  EXPECT_FALSE(read_console_autostart());
  // Switching off what was never on must succeed too.
  ASSERT_TRUE(write_console_autostart(false));
  EXPECT_FALSE(read_console_autostart());

  ASSERT_TRUE(write_console_autostart(true));
  EXPECT_TRUE(read_console_autostart());
  // The quotes keep a program path with spaces in one piece when the command line is split.
  const std::wstring expected = L"\"" + sys::own_program_path()->native() + L"\" --en-icone";
  wchar_t data[1024];
  DWORD type = 0, size = sizeof data;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Quorvane", RRF_RT_ANY, &type, data, &size), 0);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::wstring(data), expected);
  // RegGetValueW reports bytes, terminator included: a 10-character command gives (10 + 1) * 2 =
  // 22.
  EXPECT_EQ(size, (expected.size() + 1) * sizeof(wchar_t));

  ASSERT_TRUE(write_console_autostart(false));
  EXPECT_FALSE(read_console_autostart());
}

TEST_F(StartAtLogon, ReadsTheValueAsTextWhateverItsTypeAndTrailingNuls) {
  const std::wstring own = L"\"" + sys::own_program_path()->native() + L"\" --en-icone";
  set_run_value(REG_EXPAND_SZ, own, 3);
  EXPECT_TRUE(read_console_autostart());
  std::wstring other_case = own;
  // The option is upper-cased along with the path, so the text differs from `own` even where the
  // path has no lower-case letter.
  for (wchar_t& c : other_case) c = static_cast<wchar_t>(towupper(c));
  set_run_value(REG_SZ, other_case, 0);
  EXPECT_FALSE(read_console_autostart());
  // One trailing space is enough to break the match, whereas the trailing NULs above were
  // forgiven.
  set_run_value(REG_SZ, own + L" ", 0);
  EXPECT_FALSE(read_console_autostart());
}

TEST(GuardControl, TheGuardsVerdictBecomesTheRunResult) {
  char stub[MAX_PATH];
  // The call returns 0 when the variable is unset, which stops the test before an empty path is
  // run.
  ASSERT_GT(GetEnvironmentVariableA("QUORV_EXIT_BY_OPTION", stub, MAX_PATH), 0u);
  const std::filesystem::path program = sys::widen(stub);
  EXPECT_EQ(run_guard_elevated(program, "--installe"), ElevatedRunResult::Succeeded);
  EXPECT_EQ(run_guard_elevated(program, "--suspend"), ElevatedRunResult::Failed);
  // Error stands for a program that could not be run at all, as opposed to Failed, where it ran
  // and gave a bad verdict.
  EXPECT_EQ(run_guard_elevated(program.parent_path() / L"absent.exe", "--installe"), ElevatedRunResult::Error);
}

TEST(GuardControl, TheStartModeIsTheGuardsPrintedWord) {
  char stub[MAX_PATH];
  ASSERT_GT(GetEnvironmentVariableA("QUORV_EXIT_BY_OPTION", stub, MAX_PATH), 0u);
  const std::filesystem::path program = sys::widen(stub);
  // The stub prints "absent" and ends with code 1: the code is not looked at.
  EXPECT_EQ(start_mode_reply(run_guard_for_output(program, "--etat-demarrage")), "absent");
  EXPECT_EQ(start_mode_reply(run_guard_for_output(program, "--installe")), "inconnu");
  // A program that cannot be started gives no output at all, which stays distinct from output that
  // names no known mode.
  EXPECT_EQ(run_guard_for_output(program.parent_path() / L"absent.exe", "--etat-demarrage"), std::nullopt);
}

TEST(ProcessList, TheSnapshotHoldsThisProgram) {
  const std::vector<ProgramEntry> all = running_processes();
  const std::string own = sys::path_utf8(sys::own_program_path()->filename());
  const ProgramEntry self{static_cast<std::uint32_t>(GetCurrentProcessId()), own};
  // The search compares whole entries, so the id and the bare file name, without its folder, must
  // both match.
  EXPECT_NE(std::ranges::find(all, self), all.end()) << own;
  const std::vector<ProgramEntry> kept = arrange_programs(all);
  // Windows gives ids 0 and 4 to its idle and System processes, which the arranged list must leave
  // out.
  EXPECT_TRUE(std::ranges::none_of(kept, [](const ProgramEntry& e) { return e.pid < 5; }));
}

TEST(Toast, TheCallingThreadKeepsItsApartmentAndTheAppIdIsRegistered) {
  const std::wstring key = L"Software\\Classes\\AppUserModelId\\" + std::wstring(sys::kConsoleAppUserModelId);
  // Clears any earlier registration, so the DisplayName read below can only come from this call of
  // show_toast.
  ASSERT_TRUE(sys::remove_app_user_model_id(sys::kConsoleAppUserModelId));
  // A thread of its own: the toast enters an apartment on the thread it is
  // shown from, and that thread had none.
  bool shown = true;
  // Starts as a failure so that S_OK can only come from the query made on the thread.
  HRESULT apartment = E_FAIL;
  APTTYPE kind{};
  APTTYPEQUALIFIER qualifier{};
  std::thread([&] {
    // The title carries characters that are markup in XML, the format of a toast's content.
    shown = show_toast("<T & a>", "b", [] {});
    // Must run on the same thread after the toast: the query fails on a thread with no apartment,
    // so S_OK shows that the one entered was not left again.
    apartment = CoGetApartmentType(&kind, &qualifier);
  }).join();
  EXPECT_EQ(apartment, S_OK);
  // The process's first single-threaded apartment is its main one.
  EXPECT_TRUE(kind == APTTYPE_STA || kind == APTTYPE_MAINSTA)
      << kind << ": the folder picker enters the same kind on the event loop's thread";
  wchar_t name[64] = {};
  DWORD size = sizeof name;
  // Checked whatever `shown` says, since the id is registered before the notification is
  // attempted.
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"DisplayName", RRF_RT_REG_SZ, nullptr, name, &size), 0);
  EXPECT_STREQ(name, L"Quorvane");
  // Wine has no notification platform: the toast cannot be shown there.
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
    // Only Wine has a fixed outcome; elsewhere the result depends on the system and is not
    // asserted.
    EXPECT_FALSE(shown);
  }
  ASSERT_TRUE(sys::remove_app_user_model_id(sys::kConsoleAppUserModelId));
}

TEST(GuardControl, NoGuardBesideTheConsoleMeansMissingAndNoStart) {
  // The test program's folder holds no quorv-guard.exe.
  EXPECT_FALSE(guard_exe_path());
  for (GuardOperation op : {GuardOperation::Install, GuardOperation::Pause, GuardOperation::Resume}) {
    // With no guard found, each operation must report the missing-guard key rather than the
    // failure of a run.
    const CommandOutcome outcome = run_guard_operation(op);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.key, "guard.mount.missing");
  }
}

}  // namespace
}  // namespace quorv::app
