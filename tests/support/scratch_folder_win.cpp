#include "tests/support/scratch_folder.hpp"

#include <windows.h>

#include <cstdio>
#include <string>
#include <system_error>

namespace quorv::testing {

ScratchFolder::ScratchFolder(std::filesystem::path path) : path_(std::move(path)) {
  remove_leftover(path_);
  std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() { remove_leftover(path_); }

std::filesystem::path temp_folder_named(std::string_view prefix) {
  wchar_t temp[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, temp);
  return std::filesystem::path(std::wstring(temp, n)) /
         (std::string(prefix) + "-" + std::to_string(GetCurrentProcessId()));
}

void remove_leftover(const std::filesystem::path& path) {
  // A program that was just ended lets go of its file a moment later; this
  // bounds only the clean-up, never a test's verdict.
  constexpr int kAttempts = 100;
  std::error_code error;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::filesystem::remove_all(path, error);
    if (!error && !std::filesystem::exists(path, error)) return;
    Sleep(100);
  }
  std::fprintf(stderr, "could not remove %s: %s\n", path.string().c_str(), error.message().c_str());
}

}  // namespace quorv::testing
