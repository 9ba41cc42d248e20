#pragma once
// Before a client says anything on the pipe it checks who serves it: only the
// guard, a service of the local system account, may hear the user's presence,
// answers and passwords. The check uses only what the client end itself tells
// (the server's session and the pipe's owner), because a standard user may not
// open the guard's hardened process. A program that took the pipe's name first
// is treated as no guard at all.
#include <cstdint>
#include <optional>
#include <string>

#include "canal/object_owner.hpp"

namespace quorv::canal {

inline constexpr char kGuardProgramName[] = "quorv-guard.exe";

struct PipeServerFacts {
  std::optional<std::uint32_t> server_session;  // services run in session 0
  ObjectOwner pipe_owner = ObjectOwner::Unreadable;
  // The serving process's program file: read when the caller may open the
  // process (an administrator may; a standard user may not open the guard).
  std::optional<std::string> image_path;
  std::optional<std::string> expected_path;  // quorv-guard.exe where the caller expects it
};

enum class GuardAccountRule : std::uint8_t {
  SystemOnly,
  // Tests under Wine, where every process runs in the user's session: the
  // pipe's owner and, where readable, the program file are still checked.
  AnyAccount,
};

// Only a standard user's squatter is kept out by the owner: an object's owner
// can be the system account or Administrators only when its creator holds
// them, which a standard user's token never does (Administrators is deny-only).
bool serves_as_guard(const PipeServerFacts& facts, GuardAccountRule rule);

}  // namespace quorv::canal
