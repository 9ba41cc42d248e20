#include "perception/started_programs.hpp"

#include <algorithm>

#include "perception/awaited_signer.hpp"
#include "perception/former_records.hpp"
#include "perception/process_setup.hpp"
#include "perception/process_watch.hpp"
#include "substrate/state/familiar.hpp"

namespace quorv::substrate {
namespace {

constexpr std::size_t kExfiltrationSlot = 0;
constexpr std::array<std::uint8_t, 6> kCommandLineAndParentClues = {1, 3, 4, 5, 6, 10};

// A start older than the process listed under its pid is kept under a key of
// its own: it names the pid the process had.
std::string with_pid(const std::string &name, std::uint32_t key) {
  return name + " (PID " + std::to_string(pid_of_key(key)) + ")";
}

void judge_started(SubstrateState &state, PassContext &pass) {
  RoundProcessFacts &facts = pass.frame.facts;
  for (const organs::ProcessStart &start : pass.frame.intake.started) {
    const bool familiar = facts.system_programs.contains(start.pid) || facts.signed_processes.contains(start.pid) ||
                          is_familiar_program(state, start.image);
    if (!familiar) state.tables.nouveaux_venus.insert(start.image);
    remember_program(state, start.image);
    judge_process(state, pass, start.image, start.pid, start.parent_pid, start.flags, familiar);
  }
}

void prune(SubstrateState &state, const PassContext &pass) {
  const std::set<std::uint32_t> &current = pass.frame.facts.current;
  if (pass.trace_running)
    std::erase_if(state.tables.drapeaux_modules, [&](const auto &entry) { return !current.contains(entry.first); });
  std::erase_if(state.tables.soupcons, [&](const auto &entry) { return !current.contains(entry.first); });
}

// A suspect whose signature may excuse it waits for the reading of its file
// made since its process was met; one of a process that was not read waits
// for none. None when it is judged now.
std::optional<WaitingSuspect> waiting_for_signer(const SubstrateState &state, const RoundProcessFacts &facts,
                                                 const SuspectProcess &suspect) {
  const auto exe = facts.executables.find(suspect.pid);
  const organs::ProcessFacts *known = organs::facts_of_pid(state.round.perception.process_memory, suspect.pid);
  if (!signature_excuses(suspect.clues) || exe == facts.executables.end() || known == nullptr) return std::nullopt;
  return WaitingSuspect{suspect, exe->second, known->publisher.met_in};
}

// `signer_unread`: a signature might have excused it, but its file was not
// read in time. A process that ended is reported by name, and tagged on no
// process: its pid may name another one.
void report_suspect(SubstrateState &state, Mesh &mesh, const SuspectProcess &suspect, bool signer_unread,
                    bool process_ended) {
  if (!process_ended) organs::tag_process_organe(state.tables.soupcons, suspect.pid, suspect.name, "processus");
  std::optional<std::uint32_t> node;
  if (const auto unit = state.tables.unites_programmes.find(suspect.name);
      unit != state.tables.unites_programmes.end()) {
    node = unit->second;
    strengthen_clue(
        mesh, ClueTargets{std::nullopt, state.hypotheses}, *node,
        CluePattern{.excitation = 0.5f, .hypothesis_links = {{kExfiltrationSlot, 0.6f}, {kCredentialsSlot, 0.5f}}});
  }
  std::vector<canal::TraceStep> trace;
  for (std::uint8_t code : suspect.clues.codes)
    trace.push_back(observed_step(suspect.name, node, "processus", organs::PROCESS_CLUES[code].key, mesh.tick));
  trace.push_back(inferred_step(std::to_string(suspect.clues.codes.size()), node, "substrat", "trace.beam", mesh.tick,
                                LinkKind::causality));
  if (signer_unread) trace.push_back(signer_unread_step(suspect.name, mesh.tick));
  state.round_events.push_back(round_event(std::move(trace),
                                           "Faisceau d'indices sur " + with_pid(suspect.name, suspect.pid) +
                                               (signer_unread ? std::string(kSignerUnread) : ""),
                                           with_pid(suspect.name, suspect.pid), "processus", "event.unusual_regime",
                                           mesh.tick, suspect.clues.score, 2));
}

}  // namespace

bool signature_excuses(const organs::ProcessClueResult &clues) {
  return std::ranges::none_of(clues.codes, [](std::uint8_t code) {
    return std::ranges::find(kCommandLineAndParentClues, code) != kCommandLineAndParentClues.end();
  });
}

void started_programs(SubstrateState &state, Mesh &mesh, PassContext &pass) {
  if (pass.trace_running) judge_started(state, pass);
  prune(state, pass);
  settle_waiting_suspects(state, mesh);
  std::vector<WaitingSuspect> &waiting = state.tables.soupcons_en_attente;
  const std::vector<SuspectProcess> &suspects = pass.frame.facts.suspects;
  const std::size_t taken = std::min(suspects.size(), kSuspectsPerRound);
  for (std::size_t i = 0; i < taken; ++i) {
    const SuspectProcess &suspect = suspects[i];
    std::optional<WaitingSuspect> wait = waiting_for_signer(state, pass.frame.facts, suspect);
    if (wait && waiting.size() < kWaitingSuspectsLimit)
      waiting.push_back(std::move(*wait));
    else
      report_suspect(state, mesh, suspect,
                     wait && !organs::read_since(state.tables.signatures, wait->exe, wait->met_in),
                     former_of(pass.frame.facts, suspect.pid) != nullptr);
  }
}

void settle_waiting_suspects(SubstrateState &state, Mesh &mesh) {
  organs::Signatures &signatures = state.tables.signatures;
  std::vector<std::pair<WaitingSuspect, bool>> reported;  // with whether its signer went unread
  std::erase_if(state.tables.soupcons_en_attente, [&](WaitingSuspect &waiting) {
    const organs::CheckedSigner *read = organs::read_since(signatures, waiting.exe, waiting.met_in);
    if (read == nullptr && signatures.round - waiting.met_in < kSuspectWaitRounds) {
      // Asked for again, in case its process ended before the reading.
      queue_publisher_check(signatures, waiting.exe);
      return false;
    }
    if (read == nullptr || !organs::found_microsoft(*read)) reported.emplace_back(std::move(waiting), !read);
    return true;
  });
  for (const auto &[waiting, unread] : reported)
    report_suspect(state, mesh, waiting.suspect, unread, waiting.process_ended);
}

}  // namespace quorv::substrate
