/*
 * Runs the Windows wrappers against the real system: known folders, the per-user application
 * registration, error texts and named threads. The registration test writes to the current user's
 * registry under an identifier of its own and removes it at the end. The thread test reads the
 * name back from inside the new thread, then waits for that thread before checking what it saw.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

#include "sys/app_user_model.hpp"
#include "sys/error_text.hpp"
#include "sys/known_folders.hpp"
#include "sys/thread.hpp"
#include "sys/utf.hpp"

namespace quorv::sys {
namespace {

TEST(KnownFolders, EveryFolderExists) {
  for (const KnownFolder folder : {KnownFolder::RoamingAppData, KnownFolder::LocalAppData, KnownFolder::ProgramData}) {
    const auto path = known_folder(folder);
    ASSERT_TRUE(path.has_value());
    // known_folder() asks for paths without verifying them, so existence is checked here.
    EXPECT_TRUE(std::filesystem::is_directory(*path)) << path->string();
  }
}

TEST(AppUserModelId, RegisteredForTheUserThenRemovedWithItsKey) {
  const std::wstring_view id = L"com.quorvane.essai";
  const std::wstring key = L"Software\\Classes\\AppUserModelId\\com.quorvane.essai";
  // Reads the value straight from the registry, independent of the functions under test. "(none)"
  // covers a failed read, including a name too long for the 64-character buffer.
  const auto display_name = [&]() -> std::wstring {
    wchar_t text[64] = {};
    DWORD size = sizeof text;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"DisplayName", RRF_RT_REG_SZ, nullptr, text, &size) != 0)
      return L"(none)";
    return text;
  };
  // Also clears a key left by an interrupted run, so the registration below starts without one.
  ASSERT_TRUE(remove_app_user_model_id(id)) << "a key already gone counts as removed";

  ASSERT_TRUE(register_app_user_model_id(id, L"Quorvane"));
  EXPECT_EQ(display_name(), L"Quorvane");
  ASSERT_TRUE(register_app_user_model_id(id, L"Quorvane 2")) << "a stale name is written over";
  EXPECT_EQ(display_name(), L"Quorvane 2");

  // Adds a value directly, so removal has to cope with a key that holds more than its name. The 4
  // bytes are L"x" and its terminator, 2 bytes each.
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"IconUri", REG_SZ, L"x", 4), 0);
  ASSERT_TRUE(remove_app_user_model_id(id));
  HKEY opened = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened), ERROR_FILE_NOT_FOUND)
      << "the key goes with what it holds";
}

TEST(SystemMessage, TextWithoutLineEndAndFallbackForUnknownCodes) {
  const std::string text = system_message(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), '\r');
  // The fallback prints the code in decimal, as std::to_string does.
  EXPECT_EQ(system_message(0x2badbeefu), "erreur systeme " + std::to_string(0x2badbeefu));
}

TEST(NamedThread, RunsItsBodyUnderItsName) {
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // Looked up at run time; where the function is absent, the name check is skipped and only the
  // run itself is tested.
  const auto get_description = reinterpret_cast<GetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  std::atomic<bool> ran = false;
  std::wstring seen;
  // The body writes to locals by reference, so the test must not return while the thread runs.
  auto thread = start_named_thread("quorv-essai", 2 * 1024 * 1024, [&] {
    ran = true;
    PWSTR description = nullptr;
    if (get_description != nullptr && SUCCEEDED(get_description(GetCurrentThread(), &description))) {
      seen = description;
      // The description is allocated by the system and is the caller's to free.
      LocalFree(description);
    }
  });
  ASSERT_TRUE(thread.has_value());
  // The thread's end also orders its write to seen, a plain string, before the read below.
  ASSERT_EQ(WaitForSingleObject(thread->get(), INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(ran);
  if (get_description != nullptr) {
    EXPECT_EQ(seen, L"quorv-essai");
  }
}

}  // namespace
}  // namespace quorv::sys
