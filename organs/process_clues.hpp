#pragma once
// The eleven weighted clues against a newly started process, and the record of
// which organs accused which process.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "organs/command_line.hpp"
#include "organs/presence.hpp"

namespace quorv::organs {

struct ProcessClue {
  std::uint8_t code;
  std::string_view key;
  float weight;
};

inline constexpr std::array<ProcessClue, 11> PROCESS_CLUES = {{
    {0, "clue.never_seen", 0.18f},
    {1, "clue.unexpected_parent", 0.30f},
    {2, "clue.elevated_without_user", 0.26f},
    {3, "clue.hidden_window", 0.24f},
    {4, "clue.encoded_command", 0.34f},
    {5, "clue.policy_bypass", 0.22f},
    {6, "clue.remote_fetch", 0.22f},
    {7, "clue.user_absent", 0.12f},
    {8, "clue.module_drop_zone", 0.26f},
    {9, "clue.disguised_module", 0.32f},
    {10, "clue.recovery_tampering", 0.50f},
}};

enum class Regime : std::uint8_t { user = 0, habitual = 1, unusual = 2 };

std::string_view regime_key(Regime regime);

struct ProcessClueInput {
  std::optional<std::string> parent_name;
  std::string name;
  std::uint32_t pid = 0;
  std::uint8_t elevation = 2;  // 0 not elevated, 1 elevated, 2 unknown
  CommandLineFlags flags;
  bool familiar = false;
  bool module_drop_zone = false;
  bool disguised_module = false;
};

struct ProcessClueResult {
  std::vector<std::uint8_t> codes;  // heaviest first
  float score = -0.0f;
  bool user_present = false;
  Regime regime = Regime::habitual;
};

ProcessClueResult process_clues(const ProcessClueInput& input, const PresenceRecord& presence);

// Which organs have accused a process, by process id.
struct Soupcon {
  std::uint32_t pid = 0;
  std::string name;
  std::vector<std::string_view> organs;  // static organ words, each once, in the order first reported
};
using Soupcons = std::map<std::uint32_t, Soupcon>;

void tag_process_organe(Soupcons& soupcons, std::uint32_t pid, std::string_view name, std::string_view organ);

}  // namespace quorv::organs
