/*
 * Builds the data folder's path from the environment on each call, without touching the disk.
 */
#include "sys/data_dir.hpp"

#include <cstdlib>

namespace quorv::sys {

std::expected<std::filesystem::path, std::string> data_dir() {
#ifdef _WIN32
  const wchar_t* appdata = _wgetenv(L"APPDATA");
#else
  const char* appdata = std::getenv("APPDATA");
#endif
  // An empty value counts as missing; joined as it is, it would give a path relative to the
  // working directory.
  if (appdata == nullptr || appdata[0] == 0) return std::unexpected(std::string("APPDATA introuvable"));
  return std::filesystem::path(appdata) / "Quorvane";
}

}  // namespace quorv::sys
