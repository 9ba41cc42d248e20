/*
 * Turns the round's questions into suspended programs and keeps the records about them in step.
 * decide_holds first advances the waking clock, then takes each question through consent, witness
 * mode, waking, exemption and suspension; the first that stops it settles the question for this
 * round. Two tables share the pid as key: `frozen` lists suspended programs and is mirrored in the
 * marker file, while `holding` carries the open question, the identity and the written paths.
 * hold_upkeep runs after the user's answers and drops holds whose program is no longer in
 * `frozen`.
 */
#include "reactions/holds.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "organs/process_facts.hpp"
#include "perception/file_bursts.hpp"
#include "reactions/frozen_programs.hpp"
#include "reactions/witness_mode.hpp"
#include "responses/grant.hpp"
#include "substrate/state/familiar.hpp"
#include "substrate/state/substrate.hpp"
#include "sys/unicode_lower.hpp"

namespace quorv::substrate {
namespace {

// Accepts either separator. A bare file name has no folder and gives an empty string, which
// same_folder then refuses to match.
std::string parent_folder(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// Ignores case and trailing separators, so "C:\Windows\" equals "c:\windows". An empty `a` never
// matches, even against an expected folder that was left unset.
bool same_folder(std::string_view a, std::string_view b) {
  const auto trimmed = [](std::string_view p) {
    while (p.ends_with('\\') || p.ends_with('/')) p.remove_suffix(1);
    return sys::unicode_lower(p);
  };
  return !a.empty() && trimmed(a) == trimmed(b);
}

// Whole milliseconds, truncated: a tick of 1/60 s gives 16. NaN, zero and negative times count as
// 0, so the clock cannot run backwards.
std::uint64_t elapsed_ms(float elapsed_s) {
  const float ms = elapsed_s * 1000.0f;
  if (std::isnan(ms) || ms <= 0.0f) return 0;
  // The limit rounds up to 2^64 as a float, so >= catches every value the cast below could not
  // represent; casting such a value is undefined behaviour.
  if (ms >= static_cast<float>(std::numeric_limits<std::uint64_t>::max()))
    return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

// Owner and verdict must both match in the same event: a notice from a listed owner does not
// count.
bool suspect_from(const std::vector<canal::InboxEvent>& events, std::initializer_list<std::string_view> owners) {
  return std::ranges::any_of(events, [&](const canal::InboxEvent& e) {
    return e.verdict == canal::kSuspect && std::ranges::find(owners, e.owner) != owners.end();
  });
}

// `added` is true only when the pid was not yet noted, so a question repeated round after round
// gives one event. decide_holds forgets the pid after a round without its question, and the next
// one is noted anew.
void note_witness(Substrate& s, std::uint32_t pid, const Question& q) {
  auto [it, added] = s.state.holding.witness_noted.insert_or_assign(pid, q.name);
  if (added) journal_response(s.journal, s.mesh.tick, "event.witness_would_hold", canal::kSuspect, q.name);
}

// Suspends the program; false (with the event) when it could not be.
bool freeze(Substrate& s, std::uint32_t pid, const Question& q, std::unique_ptr<responses::ProcessHold> process) {
  FrozenPrograms& frozen = s.state.frozen;
  // The marker is written before the suspension, so a stop between the two leaves a name too many
  // in the file and not a suspended program missing from it. A refused suspension takes the name
  // out again.
  frozen.programs[pid] = q.name;
  save_frozen_marker(frozen);
  if (!process->suspend()) {
    frozen.programs.erase(pid);
    save_frozen_marker(frozen);
    journal_response(s.journal, s.mesh.tick, "event.hold_denied", canal::kNotice, q.name);
    return false;
  }
  // The handle now belongs to `frozen`; on the failure path above it is released on return.
  frozen.processes[pid] = std::move(process);
  return true;
}

}  // namespace

bool exempt_from_hold(std::string_view name, std::uint32_t pid, const std::optional<std::string>& image_path,
                      const ProtectedFolders& folders) {
  const std::string lowered = sys::unicode_lower(name);
  if (std::ranges::find(PROTECTED_PROCESS_NAMES, lowered) == PROTECTED_PROCESS_NAMES.end()) return false;
  // The kernel's own process has no image file.
  if (lowered == "system") return pid == kSystemProcessId;
  // An image path that could not be read gives no exemption: a protected name alone is not enough.
  if (!image_path) return false;
  const std::string folder = parent_folder(*image_path);
  // Explorer lives in the Windows folder itself, so a copy in System32 is not exempt.
  if (lowered == "explorer.exe") return same_folder(folder, folders.windows);
  if (lowered == "quorv-app.exe") return same_folder(folder, folders.own);
  return same_folder(folder, folders.system);
}

void update_waking(WakingState& waking, const std::vector<canal::InboxEvent>& round_events, bool loss_seen,
                   bool signature_queue_empty, float elapsed_s) {
  const bool trap_alarm = loss_seen || suspect_from(round_events, {"canari", "leurre"});
  const bool distress_alarm = suspect_from(round_events, {"detresse"});
  const std::uint64_t add = elapsed_ms(elapsed_s);
  // Added with saturation, since a wrap to a small number would put the guard back to sleep.
  waking.run_ms = add > std::numeric_limits<std::uint64_t>::max() - waking.run_ms
                      ? std::numeric_limits<std::uint64_t>::max()
                      : waking.run_ms + add;
  // Alarms latch for the rest of the run. With run_ms never falling and queue_drained_once never
  // cleared, may_hold stays true once these updates have made it so.
  waking.trap_alarm_seen = waking.trap_alarm_seen || trap_alarm;
  waking.distress_seen = waking.distress_seen || distress_alarm;
  const bool alarmed = waking.trap_alarm_seen || waking.distress_seen;
  if (signature_queue_empty) {
    waking.may_hold = alarmed || waking.run_ms >= WAKING_PERIOD_MS;
    waking.queue_drained_once = true;
  } else {
    waking.may_hold = alarmed || (waking.queue_drained_once && waking.run_ms >= WAKING_PERIOD_MS);
  }
}

// Leaves `frozen` and the marker alone; those follow the process and are updated separately.
void end_hold(HoldState& holding, std::uint32_t pid) {
  responses::remove_held(holding.holds, pid);
  holding.pending_identities.erase(pid);
  holding.written_paths.erase(pid);
}

void decide_holds(Substrate& s, SubstratePlatform& platform, float elapsed_s) {
  SubstrateState& state = s.state;
  HoldState& holding = state.holding;
  const std::vector<Question>& questions = state.round.round_questions;
  // Runs before the questions are examined, so an alarm raised in this round already permits this
  // round's holds.
  update_waking(holding.waking, state.round_events, state.loss_seen, organs::nothing_to_read(state.tables.signatures),
                elapsed_s);
  std::erase_if(holding.witness_noted, [&](const auto& entry) {
    return std::ranges::none_of(questions, [&](const Question& q) { return q.pid == entry.first; });
  });

  const std::uint64_t now_ms = platform.unix_ms();
  std::vector<std::pair<std::uint32_t, std::string>> allowed;
  for (const Question& q : questions) {
    // A question about a process that ended has nothing to hold.
    if (!q.pid) continue;
    const std::uint32_t pid = *q.pid;
    std::optional<responses::Identity> identity;
    // Consent covers bursts alone. A canary touch gets no identity here, so an allowed program is
    // still held for it.
    if (q.reason == "ask.encryption_burst" && q.exe) {
      identity = platform.program_identity(*q.exe, q.name);
      if (responses::identity_list_contains(state.grants, *identity)) {
        allowed.emplace_back(pid, q.name);
        continue;
      }
    }
    if (witness_mode(state, now_ms)) {
      note_witness(s, pid, q);
      continue;
    }
    if (!holding.waking.may_hold) {
      // The countdown is shared by all programs: one notice covers everything withheld in the
      // period.
      if (holding.waking.notice_countdown == 0) {
        journal_response(s.journal, s.mesh.tick, "event.hold_withheld_waking", canal::kNotice, q.name);
        holding.waking.notice_countdown = WAKE_NOTICE_TICKS;
      }
      continue;
    }
    // A program already suspended is not opened or suspended again, but can still receive a hold
    // entry below if it has none.
    if (!state.frozen.programs.contains(pid)) {
      // Only the process the question is about: its pid may have been given
      // to another program since it was seen.
      const std::uint64_t created =
          q.created.value_or(organs::identified_creation(state.round.perception.process_memory, pid));
      auto process = platform.open_process(pid, created);
      if (!process) continue;  // gone since the round asked
      // Judged by the image of the process just opened, not by the path carried in the question.
      if (exempt_from_hold(q.name, pid, process->image_path(), holding.folders)) {
        journal_response(s.journal, s.mesh.tick, "event.hold_refused_protected", canal::kNotice, q.name);
        continue;
      }
      if (!freeze(s, pid, q, std::move(process))) continue;
    }
    if (responses::is_held(holding.holds, pid)) continue;
    holding.holds.push_back({q.name, q.detail, q.reason, pid, now_ms, false});
    // Copied now because a suspended program writes nothing more and its burst record ages out
    // before the user may answer.
    holding.written_paths[pid] = files_written_by(state, pid);
    if (identity) holding.pending_identities.insert_or_assign(pid, std::pair{std::move(*identity), q.name});
    journal_response(s.journal, s.mesh.tick, "event.held_and_asking", canal::kSuspect, q.name);
  }
  if (holding.waking.notice_countdown > 0) --holding.waking.notice_countdown;
  for (const auto& [pid, name] : allowed) remember_pid_name(state, pid, name);
}

void hold_upkeep(Substrate& s, SubstratePlatform& platform) {
  HoldState& holding = s.state.holding;
  FrozenPrograms& frozen = s.state.frozen;
  for (std::uint32_t pid : responses::collect_expired_holds(holding.holds, platform.unix_ms())) {
    const auto name = frozen.programs.find(pid);
    journal_response(s.journal, s.mesh.tick, "event.still_held_unanswered", canal::kSuspect,
                     name == frozen.programs.end() ? "?" : name->second);
  }
  if (forget_exited_programs(frozen)) save_frozen_marker(frozen);
  // Collected first because end_hold removes entries from the list being walked.
  std::vector<std::uint32_t> ended;
  for (const auto& entry : holding.holds)
    if (!frozen.programs.contains(entry.pid)) ended.push_back(entry.pid);
  for (std::uint32_t pid : ended) end_hold(holding, pid);
}

}  // namespace quorv::substrate
