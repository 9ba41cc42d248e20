#include "perception/process_setup.hpp"

#include <algorithm>

#include "perception/perception_platform.hpp"

namespace quorv::substrate {

std::vector<std::uint32_t> places_by_pid(const std::vector<organs::ProcessView> &views) {
  std::vector<std::uint32_t> places(views.size());
  for (std::size_t i = 0; i < places.size(); ++i) places[i] = static_cast<std::uint32_t>(i);
  std::ranges::stable_sort(places, {}, [&](std::uint32_t place) { return views[place].pid; });
  return places;
}

const organs::CheckedSigner *queue_publisher_check(organs::Signatures &signatures, const std::string &path) {
  if (const auto cached = signatures.cache.find(path); cached != signatures.cache.end()) return &cached->second;
  if (signatures.pending.size() < kPublisherQueueLimit &&
      std::ranges::find(signatures.pending, path) == signatures.pending.end())
    signatures.pending.push_back(path);
  return nullptr;
}

void process_setup(SubstrateState &state, Mesh &, PassContext &pass) {
  PerceptionPlatform *system = state.round.perception_platform.get();
  if (system == nullptr) return;
  RoundProcessFacts &facts = pass.frame.facts;
  const std::uint32_t processors = std::max<std::uint32_t>(system->processor_count(), 1);
  const std::string root = system->system_root();
  organs::ProcessFactsMemory &memory = pass.frame.process_memory;
  organs::start_table_reading(memory, root);
  facts.views.reserve(state.tables.pids_connus.size());
  if (const auto table = system->process_table())
    while (auto entry = table->next()) {
      if (organs::pid_given_again(memory, *entry)) facts.pids_given_again.insert(entry->pid);
      const organs::ProcessFacts &known = organs::remembered_facts(memory, *entry);
      facts.views.push_back(organs::process_view(std::move(*entry), processors, known.flags));
    }
  // The system's table always lists its own processes: no row at all is a
  // failed read, not every process ending.
  facts.table_read = !facts.views.empty();
  organs::end_table_reading(memory, facts.table_read);

  // The pid-keyed facts grow at their end, in ascending pid order, instead of
  // searching their whole tree for each process. Equal pids keep the table's
  // order, so the last row of a pid wins as it would row by row. Beside the
  // executables, in the same order: the place of the row each one came from.
  std::vector<std::uint32_t> executable_places;
  executable_places.reserve(facts.views.size());
  for (const std::uint32_t place : places_by_pid(facts.views)) {
    const organs::ProcessView &view = facts.views[place];
    facts.names.insert_or_assign(facts.names.end(), view.pid, view.name);
    if (view.has_parent) facts.parents.insert_or_assign(facts.parents.end(), view.pid, view.parent);
    if (!view.exe) continue;
    const bool pid_seen = !facts.executables.empty() && facts.executables.rbegin()->first == view.pid;
    facts.executables.insert_or_assign(facts.executables.end(), view.pid, *view.exe);
    if (pid_seen)
      executable_places.back() = place;
    else
      executable_places.push_back(place);
  }

  // What the cache held for each row's file when it was queued, by the row's
  // place: the signed test below reads it there instead of searching the
  // cache again. An entry stays where it is until it is erased, so this holds
  // unless a check below erased one; a file not cached then is looked up again.
  organs::Signatures &signatures = state.tables.signatures;
  const organs::PublisherProbe &probe = system->publisher_probe();
  std::vector<const organs::CheckedSigner *> cached_at(facts.views.size(), nullptr);
  bool entry_erased = false;
  const auto noting_erasure = [&](const auto &change) {
    const std::size_t before = signatures.cache.size();
    change();
    if (signatures.cache.size() < before) entry_erased = true;
  };
  for (std::size_t place = 0; place < facts.views.size(); ++place) {
    const organs::ProcessView &view = facts.views[place];
    if (!view.exe) continue;
    // A program started from a file replaced since its check must not inherit
    // the old signer; a running program keeps the one of the file it started from.
    if (!state.tables.pids_connus.contains(view.pid))
      noting_erasure([&] { organs::forget_changed_file(signatures, *view.exe, probe); });
    cached_at[place] = queue_publisher_check(signatures, *view.exe);
  }

  // Signer checks read whole files: a few a round, the newest queued first.
  for (std::size_t i = 0; i < kPublisherChecksPerRound && !signatures.pending.empty(); ++i) {
    const std::string path = signatures.pending.back();
    noting_erasure([&] { (void)organs::checked_signer(signatures, path, probe); });
    // A file that cannot be read leaves no cache entry; it must not block the
    // queue.
    std::erase(signatures.pending, path);
  }

  std::size_t next = 0;
  for (const auto &[pid, exe] : facts.executables) {
    const organs::CheckedSigner *cached = entry_erased ? nullptr : cached_at[executable_places[next]];
    ++next;
    if (cached == nullptr) {
      const auto found = signatures.cache.find(exe);
      if (found != signatures.cache.end()) cached = &found->second;
    }
    if (cached == nullptr || !cached->signer) continue;
    facts.signed_processes.insert(facts.signed_processes.end(), pid);
    const organs::ProcessFacts *known = organs::facts_of_pid(memory, pid);
    if (known != nullptr && organs::is_system_program(known->in_system_folder, cached->signer))
      facts.system_programs.insert(facts.system_programs.end(), pid);
  }
}

}  // namespace quorv::substrate
