#pragma once
#include <filesystem>
#include <optional>

namespace quorv::sys {

enum class KnownFolder {
  RoamingAppData,  // the running account's application data folder
  LocalAppData,
  ProgramData,
};

// The folder's path from the system's known-folder call (never from the
// environment), or none when the system has no such folder.
std::optional<std::filesystem::path> known_folder(KnownFolder folder);

}  // namespace quorv::sys
