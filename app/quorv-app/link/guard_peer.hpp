#pragma once
// Before the console says anything on the pipe it checks who serves it: only
// the guard beside the console, running as the local system account, may
// hear the user's presence, answers and passwords. A program that took the
// pipe's name first is treated as no guard at all.
#include <cstdint>
#include <optional>
#include <string>

namespace quorv::app {

inline constexpr char kGuardProgramName[] = "quorv-guard.exe";

struct PipeServerFacts {
  std::optional<std::string> image_path;     // the serving process's program file
  std::optional<std::string> expected_path;  // quorv-guard.exe in the console's folder
  std::optional<bool> system_account;        // the serving process runs as the local system account
};

enum class GuardAccountRule : std::uint8_t {
  SystemOnly,
  // Tests under Wine, where every process runs as the one user: the program
  // file is still checked.
  AnyAccount,
};

bool serves_as_guard(const PipeServerFacts& facts, GuardAccountRule rule);

}  // namespace quorv::app
