/*
 * Picks script interpreters out of a process list and follows those without a visible window from
 * check to check. The walk yields interpreters one at a time with their parent's name; the
 * tracking step takes such a list, forgets pids that are no longer hidden, counts sightings and
 * weighs clues. The tracker handed in by the caller is the only memory between checks, so the same
 * one has to come back each time.
 */
#include "organs/hidden_interpreters.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace quorv::organs {
namespace {

constexpr std::array<std::string_view, 8> kInterpreters = {
    "cmd.exe", "pwsh.exe", "mshta.exe", "wscript.exe", "cscript.exe", "rundll32.exe", "regsvr32.exe", "powershell.exe"};
// The count has to exceed this, so the lasting clue first appears at the third consecutive hidden
// check.
constexpr std::uint32_t kLastingAfter = 2;

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

bool is_script_interpreter(std::string_view name) {
  return std::ranges::find(kInterpreters, ascii_lower(name)) != kInterpreters.end();
}

std::optional<InterpreterProcess> next_interpreter_process(std::span<const ProcessView>& views,
                                                           const std::map<std::uint32_t, std::string>& names) {
  while (!views.empty()) {
    const ProcessView& view = views.front();
    // Advanced before the test, so the caller's span is already past this view on return and the
    // next call resumes after it.
    views = views.subspan(1);
    if (!is_script_interpreter(view.name)) continue;
    InterpreterProcess process{.name = view.name, .parent_name = {}, .pid = view.pid};
    if (view.has_parent)
      if (const auto parent = names.find(view.parent); parent != names.end()) process.parent_name = parent->second;
    return process;
  }
  return std::nullopt;
}

std::vector<HiddenInterpreterFinding> track_hidden_interpreters(
    HiddenInterpreterTracker& tracker, std::span<const InterpreterProcess> interpreters,
    const std::set<std::uint32_t>& visible_window_pids, bool user_away,
    const std::function<bool(std::string_view)>& is_familiar) {
  std::vector<const InterpreterProcess*> candidates;
  std::set<std::uint32_t> candidate_pids;
  for (const InterpreterProcess& process : interpreters) {
    if (!is_script_interpreter(process.name) || visible_window_pids.contains(process.pid)) continue;
    candidates.push_back(&process);
    candidate_pids.insert(process.pid);
  }
  // Pruned before counting: one check with a window, or missing from the list, costs a pid its
  // count and its last report.
  std::erase_if(tracker.sightings, [&](const auto& entry) { return !candidate_pids.contains(entry.first); });
  std::erase_if(tracker.reported, [&](const auto& entry) { return !candidate_pids.contains(entry.first); });

  std::vector<HiddenInterpreterFinding> findings;
  for (const InterpreterProcess* process : candidates) {
    const auto [seen, first] = tracker.sightings.try_emplace(process->pid, 1);
    if (!first && seen->second < std::numeric_limits<std::uint32_t>::max()) ++seen->second;

    std::vector<HiddenClue> clues;
    if (user_away) clues.push_back(HiddenClue::absent);
    if (is_script_interpreter(process->parent_name)) clues.push_back(HiddenClue::chain);
    if (!process->parent_name.empty() && !is_familiar(process->parent_name))
      clues.push_back(HiddenClue::unknown_parent);
    if (seen->second > kLastingAfter) clues.push_back(HiddenClue::lasting);

    const auto previous = tracker.reported.find(process->pid);
    const std::uint64_t before = previous == tracker.reported.end() ? 0 : previous->second;
    // Two clues are handed out, the same two then stay silent, and a third makes 3 > 2 and is
    // handed out again. Clues lost in between leave the stored count as it was.
    if (clues.size() < 2 || clues.size() <= before) continue;
    tracker.reported[process->pid] = clues.size();
    findings.push_back({process->name, process->parent_name, std::move(clues), process->pid});
  }
  return findings;
}

}  // namespace quorv::organs
