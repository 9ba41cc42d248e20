#pragma once
// Canary files: small hidden documents in the console user's own folders that
// no legitimate program touches; one that changes or goes is a strong sign.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "organs/canary_stamp.hpp"
#include "organs/folder_watch.hpp"
#include "state/seal.hpp"

namespace quorv::organs {

struct Canari {
  std::filesystem::path path;
  std::string content;  // the exact bytes written, kept for the check
  std::uint64_t size = 0;
};

enum class CanaryState : std::uint8_t { intact = 0, modified = 1, vanished = 2 };

struct CanaryReport {
  std::filesystem::path path;
  CanaryState state = CanaryState::modified;
  friend bool operator==(const CanaryReport&, const CanaryReport&) = default;
};

// The canaries planted this run and those already reported as changed.
struct CanarySet {
  std::vector<Canari> canaries;
  std::vector<std::filesystem::path> flagged;      // reported, not seen intact since
  std::uint32_t checks_to_full_read = 0;           // checks that read only what their folders' news named
  std::uint32_t checks_to_name_count = 0;          // checks before the canaries' names are looked at
  std::vector<bool> linked;                        // by canary: another name or a link was seen at the last look
  std::vector<std::optional<CanaryStamp>> stamps;  // by canary, at the last check; none: nothing was there
};

// Documents (2), Pictures or else Images (2), the profile itself (1): the
// rows whose folder exists, closed up, with their canary counts.
std::vector<std::pair<std::filesystem::path, int>> canary_plan(const std::filesystem::path& profile);

// Plants the canaries of the plan under `profile`; returns those in place.
// Intact canaries are left untouched; another file at a canary's name is
// replaced by a new one renamed over it; a folder or file that cannot be used
// is skipped, and a linked name (see is_linked_name) is left alone and added
// to `linked`.
std::vector<Canari> plant_canaris_in(const std::filesystem::path& profile, const state::InstallKey& install_key,
                                     std::vector<std::filesystem::path>* linked = nullptr);

// The console user's profile folder, else USERPROFILE; none without either.
std::optional<std::filesystem::path> trap_profile_folder();

// The same under that profile, with the console user's rights.
std::vector<Canari> plant_canaris(const state::InstallKey& install_key, std::vector<std::filesystem::path>* linked);

// Canaries that changed since they were last seen intact, in canary order;
// a reported canary is reported again only after being seen intact. Each
// canary's stamp is read at every check; with a watch, only the canaries
// whose stamp moved or whose folders' news names them are read (see
// canaries_to_read); the others stand as they were.
std::vector<CanaryReport> check_canaris(CanarySet& set, FolderWatch* watch = nullptr);

}  // namespace quorv::organs
