/*
 * Checks run_key_values and the limit of list_value_names against the real registry. The first
 * test writes marker values into the live Run and RunOnce keys, so it needs write access to
 * HKEY_LOCAL_MACHINE, and it expects the account running it to be the console user, since it
 * writes through HKEY_CURRENT_USER and reads back by SID. The second works in a key of its own.
 */
#include <windows.h>
// (windows.h first)
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "organs/console_user.hpp"
#include "organs/registry_key.hpp"
#include "organs/run_keys.hpp"

namespace quorv::organs {
namespace {

constexpr wchar_t kRun[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunOnce[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// Creates the key when it is missing. A failed ASSERT_EQ leaves this helper but not the test that
// called it, which goes on with the failure recorded.
void set_value(HKEY root, const wchar_t* path, const wchar_t* name) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  const wchar_t data[] = L"C:\\t\\x.exe";
  // The size is in bytes and takes in the terminator, as REG_SZ data should: 11 units, 22 bytes.
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data), sizeof(data));
  RegCloseKey(key);
}

// A key that cannot be opened is passed over quietly, as there is then nothing to delete.
void delete_value(HKEY root, const wchar_t* path, const wchar_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, name);
  RegCloseKey(key);
}

bool holds(const std::vector<std::string>& values, std::string_view value) {
  return std::ranges::find(values, value) != values.end();
}

TEST(RunKeyValues, TheMachinesKeysAndTheConsoleUsersByScope) {
  set_value(HKEY_LOCAL_MACHINE, kRun, L"QuorvaneTestMachine");
  set_value(HKEY_LOCAL_MACHINE, kRunOnce, L"QuorvaneTestOnce");
  set_value(HKEY_CURRENT_USER, kRun, L"QuorvaneTestUser");

  const std::optional<ConsoleUser> user = read_console_user_profile();
  ASSERT_TRUE(user);
  const std::vector<std::string> values = run_key_values(user->sid);
  EXPECT_TRUE(holds(values, "machine\\QuorvaneTestMachine"));
  EXPECT_TRUE(holds(values, "machine\\QuorvaneTestOnce"));
  EXPECT_TRUE(holds(values, "session\\QuorvaneTestUser")) << "read through HKEY_USERS by the user's SID";
  EXPECT_TRUE(holds(run_key_values(std::nullopt), "session\\QuorvaneTestUser")) << "the guard's own hive";
  // A SID that matches no loaded hive makes the open fail, which must give no session names rather
  // than fall back on HKEY_CURRENT_USER.
  EXPECT_FALSE(holds(run_key_values("S-1-5-21-1-2-3-4"), "session\\QuorvaneTestUser")) << "another user's hive";

  delete_value(HKEY_LOCAL_MACHINE, kRun, L"QuorvaneTestMachine");
  delete_value(HKEY_LOCAL_MACHINE, kRunOnce, L"QuorvaneTestOnce");
  delete_value(HKEY_CURRENT_USER, kRun, L"QuorvaneTestUser");
}

TEST(RunKeyValues, AtMost1001NamesAKey) {
  constexpr wchar_t kMany[] = L"Software\\QuorvaneTests\\ManyValues";
  RegDeleteTreeW(HKEY_CURRENT_USER, kMany);
  // Four values more than kMostRunValues: the first count below shows the cut at 1001, the second,
  // with a limit of 5000, that all 1005 were there to be listed.
  for (int i = 0; i < 1005; ++i) set_value(HKEY_CURRENT_USER, kMany, (L"v" + std::to_wstring(i)).c_str());
  const RegistryKey key = open_registry_key(RegistryRoot::current_user, "Software\\QuorvaneTests\\ManyValues");
  EXPECT_EQ(list_value_names(key, kMostRunValues).size(), 1001u);
  EXPECT_EQ(list_value_names(key, 5000).size(), 1005u);
  RegDeleteTreeW(HKEY_CURRENT_USER, kMany);
}

}  // namespace
}  // namespace quorv::organs
