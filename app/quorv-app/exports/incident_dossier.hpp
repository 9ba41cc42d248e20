#pragma once
// The incident dossier: the journal lines of a time window, a manifest with
// their SHA-256 fingerprint, instructions, and a copy of the guard program
// whose --verify option checks the folder.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/chain_check.hpp"

namespace quorv::exports {

inline constexpr std::string_view kDossierJournal = "JOURNAL.jsonl";
inline constexpr std::string_view kDossierManifest = "MANIFESTE.txt";
inline constexpr std::string_view kDossierReadme = "README.txt";
inline constexpr std::string_view kGuardProgram = "quorv-guard.exe";

// The journal lines that go into the dossier, as read.
struct DossierLines {
  std::string content;  // the kept lines, each followed by a line feed
  bool any = false;
  std::uint64_t entries = 0;  // the kept lines that read as entries
  std::string first_at;
  std::string first_prev;
  std::string last_at;
};

// The readable entries of the files (oldest first) whose `ms` is not below
// the window start, their lines kept byte for byte without their line end. A
// line that is not UTF-8 is kept as it is when the entry before it is (at the
// start, when the window holds the whole journal).
DossierLines select_dossier_lines(const std::vector<std::filesystem::path>& files,
                                  std::optional<std::uint64_t> window_start);

// What the manifest states besides its fixed texts.
struct ManifestFacts {
  std::string generated_at;
  std::optional<std::uint64_t> window_start;
  std::uint64_t entries = 0;
  const DossierLines* lines = nullptr;
  std::string fingerprint;
  journal::SealCheck chain = journal::SealEmpty{};
};

std::string manifest_text(const ManifestFacts& facts, std::string_view langue);
std::string readme_text(std::string_view langue);

struct DossierResult {
  journal::SealCheck chain = journal::SealEmpty{};
  std::filesystem::path folder;
  std::string fingerprint;
  std::uint64_t entries = 0;
  bool tool = false;
};

// Copies the guard program into the dossier folder; false when it could not.
using ToolCopier = std::function<bool(const std::filesystem::path& dossier_folder)>;

// Writes the dossier folder "Quorvane-<doc.file_incident>-<stamp>" under the
// destination. The error is the text of the step that failed; files written
// before it stay.
std::expected<DossierResult, std::string> write_incident_dossier(const std::filesystem::path& journal_folder,
                                                                 const std::filesystem::path& destination,
                                                                 std::string_view stamp,
                                                                 std::optional<std::uint64_t> window_start,
                                                                 std::string_view langue, const ToolCopier& copy_tool);

// Copies `source` as quorv-guard.exe into the dossier folder, through the
// same link checks as every export file.
bool copy_tool_file(const std::optional<std::filesystem::path>& source, const std::filesystem::path& dossier_folder);

// The guard program beside the running console, copied into the folder.
bool copy_guard_exe(const std::filesystem::path& dossier_folder);

}  // namespace quorv::exports
