// Guard control, the start at logon and the WebView2 check against the real
// registry and processes under the system.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/quorv-app/shell/autostart.hpp"
#include "app/quorv-app/shell/guard_control.hpp"
#include "app/quorv-app/shell/webview2.hpp"
#include "sys/own_program.hpp"
#include "sys/utf.hpp"

namespace quorv::app {
namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

void set_run_value(DWORD type, const std::wstring& data, int extra_nuls) {
  std::wstring stored = data + std::wstring(static_cast<std::size_t>(extra_nuls), L'\0');
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Quorvane", type, stored.c_str(),
                            static_cast<DWORD>((stored.size() + 1) * sizeof(wchar_t))),
            0);
}

class StartAtLogon : public ::testing::Test {
 protected:
  void SetUp() override {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    RegCloseKey(key);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Quorvane");
  }
  void TearDown() override { RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Quorvane"); }
};

TEST_F(StartAtLogon, RoundTripsTheRunValue) {
  EXPECT_FALSE(read_console_autostart());
  ASSERT_TRUE(write_console_autostart(false));
  EXPECT_FALSE(read_console_autostart());

  ASSERT_TRUE(write_console_autostart(true));
  EXPECT_TRUE(read_console_autostart());
  const std::wstring expected = L"\"" + sys::own_program_path()->native() + L"\" --en-icone";
  wchar_t data[1024];
  DWORD type = 0, size = sizeof data;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Quorvane", RRF_RT_ANY, &type, data, &size), 0);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::wstring(data), expected);
  EXPECT_EQ(size, (expected.size() + 1) * sizeof(wchar_t));

  ASSERT_TRUE(write_console_autostart(false));
  EXPECT_FALSE(read_console_autostart());
}

TEST_F(StartAtLogon, ReadsTheValueAsTextWhateverItsTypeAndTrailingNuls) {
  const std::wstring own = L"\"" + sys::own_program_path()->native() + L"\" --en-icone";
  set_run_value(REG_EXPAND_SZ, own, 3);
  EXPECT_TRUE(read_console_autostart());
  std::wstring other_case = own;
  for (wchar_t& c : other_case) c = static_cast<wchar_t>(towupper(c));
  set_run_value(REG_SZ, other_case, 0);
  EXPECT_FALSE(read_console_autostart());
  set_run_value(REG_SZ, own + L" ", 0);
  EXPECT_FALSE(read_console_autostart());
}

TEST(GuardControl, TheGuardsVerdictBecomesTheRunResult) {
  char stub[MAX_PATH];
  ASSERT_GT(GetEnvironmentVariableA("QUORV_EXIT_BY_OPTION", stub, MAX_PATH), 0u);
  const std::filesystem::path program = sys::widen(stub);
  EXPECT_EQ(run_guard_elevated(program, "--installe"), ElevatedRunResult::Succeeded);
  EXPECT_EQ(run_guard_elevated(program, "--suspend"), ElevatedRunResult::Failed);
  EXPECT_EQ(run_guard_elevated(program.parent_path() / L"absent.exe", "--installe"), ElevatedRunResult::Error);
}

TEST(GuardControl, NoGuardBesideTheConsoleMeansMissingAndNoStart) {
  // The test program's folder holds no quorv-guard.exe.
  EXPECT_FALSE(guard_exe_path());
  for (GuardOperation op : {GuardOperation::Install, GuardOperation::Pause, GuardOperation::Resume}) {
    const CommandOutcome outcome = run_guard_operation(op);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.key, "guard.mount.missing");
  }
}

TEST(WebView2, TheUsersKeyCountsWithAPlausibleVersion) {
  const wchar_t* key = L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  const auto set_pv = [&](const wchar_t* version) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"pv", REG_SZ, version,
                              static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t))),
              0);
  };
  EXPECT_FALSE(webview2_version());  // a prefix has no runtime
  set_pv(L"0.0.0.0");
  EXPECT_FALSE(webview2_version());
  set_pv(L"120.0.2210.91");
  EXPECT_EQ(webview2_version(), "120.0.2210.91");
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\EdgeUpdate");
}

}  // namespace
}  // namespace quorv::app
