#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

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
    EXPECT_TRUE(std::filesystem::is_directory(*path)) << path->string();
  }
}

TEST(SystemMessage, TextWithoutLineEndAndFallbackForUnknownCodes) {
  const std::string text = system_message(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), '\r');
  EXPECT_EQ(system_message(0x2badbeefu), "erreur systeme " + std::to_string(0x2badbeefu));
}

TEST(NamedThread, RunsItsBodyUnderItsName) {
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  const auto get_description = reinterpret_cast<GetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  std::atomic<bool> ran = false;
  std::wstring seen;
  auto thread = start_named_thread("quorv-essai", 2 * 1024 * 1024, [&] {
    ran = true;
    PWSTR description = nullptr;
    if (get_description != nullptr && SUCCEEDED(get_description(GetCurrentThread(), &description))) {
      seen = description;
      LocalFree(description);
    }
  });
  ASSERT_TRUE(thread.has_value());
  ASSERT_EQ(WaitForSingleObject(thread->get(), 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(ran);
  if (get_description != nullptr) EXPECT_EQ(seen, L"quorv-essai");
}

}  // namespace
}  // namespace quorv::sys
