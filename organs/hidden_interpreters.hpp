#pragma once
// Script interpreters that run without any visible window, followed from one
// check to the next. Only the console knows which processes own visible
// windows; it reports their process ids.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "organs/process_view.hpp"

namespace quorv::organs {

// Command shells, PowerShell, the HTML application host, the script hosts and
// the DLL runners, by program name ignoring ASCII letter case.
bool is_script_interpreter(std::string_view name);

struct InterpreterProcess {
  std::string name;
  std::string parent_name;  // empty when there is no parent or it left the process table
  std::uint32_t pid = 0;
  friend bool operator==(const InterpreterProcess&, const InterpreterProcess&) = default;
};

// Consumes the process views from the front up to and including the next
// interpreter, and returns it with its parent's name from `names`.
std::optional<InterpreterProcess> next_interpreter_process(std::span<const ProcessView>& views,
                                                           const std::map<std::uint32_t, std::string>& names);

enum class HiddenClue : std::uint8_t { absent = 0, chain = 1, unknown_parent = 2, lasting = 3 };

struct HiddenInterpreterFinding {
  std::string name;
  std::string parent_name;
  std::vector<HiddenClue> clues;  // in code order
  std::uint32_t pid = 0;
  friend bool operator==(const HiddenInterpreterFinding&, const HiddenInterpreterFinding&) = default;
};

// Both maps only ever hold the pids of the current hidden interpreters.
struct HiddenInterpreterTracker {
  std::map<std::uint32_t, std::uint32_t> sightings;  // consecutive checks hidden, saturating
  std::map<std::uint32_t, std::uint64_t> reported;   // clues of the last finding handed out
};

// One check: a hidden interpreter is handed out when it has at least two clues
// and more than when it was last handed out; one that shows a window starts over.
std::vector<HiddenInterpreterFinding> track_hidden_interpreters(
    HiddenInterpreterTracker& tracker, std::span<const InterpreterProcess> interpreters,
    const std::set<std::uint32_t>& visible_window_pids, bool user_away,
    const std::function<bool(std::string_view)>& is_familiar);

}  // namespace quorv::organs
