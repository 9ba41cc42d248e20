#include "perception/process_setup.hpp"

#include <algorithm>

#include "perception/perception_platform.hpp"

namespace quorv::substrate {

void queue_publisher_check(organs::Signatures &signatures, const std::string &path) {
  if (signatures.cache.contains(path) || signatures.pending.size() >= kPublisherQueueLimit ||
      std::ranges::find(signatures.pending, path) != signatures.pending.end())
    return;
  signatures.pending.push_back(path);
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
      const organs::ProcessFacts &known = organs::remembered_facts(memory, *entry);
      facts.views.push_back(organs::process_view(std::move(*entry), processors, known.flags));
    }
  // The system's table always lists its own processes: no row at all is a
  // failed read, not every process ending.
  facts.table_read = !facts.views.empty();
  organs::end_table_reading(memory, facts.table_read);

  organs::Signatures &signatures = state.tables.signatures;
  const organs::PublisherProbe &probe = system->publisher_probe();
  for (const organs::ProcessView &view : facts.views) {
    facts.names[view.pid] = view.name;
    if (view.has_parent) facts.parents[view.pid] = view.parent;
    if (!view.exe) continue;
    facts.executables[view.pid] = *view.exe;
    // A program started from a file replaced since its check must not inherit
    // the old signer; a running program keeps the one of the file it started from.
    if (!state.tables.pids_connus.contains(view.pid)) organs::forget_changed_file(signatures, *view.exe, probe);
    queue_publisher_check(signatures, *view.exe);
  }

  // Signer checks read whole files: a few a round, the newest queued first.
  for (std::size_t i = 0; i < kPublisherChecksPerRound && !signatures.pending.empty(); ++i) {
    const std::string path = signatures.pending.back();
    (void)organs::checked_signer(signatures, path, probe);
    // A file that cannot be read leaves no cache entry; it must not block the
    // queue.
    std::erase(signatures.pending, path);
  }

  for (const auto &[pid, exe] : facts.executables) {
    const auto cached = signatures.cache.find(exe);
    if (cached == signatures.cache.end() || !cached->second.signer) continue;
    facts.signed_processes.insert(pid);
    const organs::ProcessFacts *known = organs::facts_of_pid(memory, pid);
    if (known != nullptr && organs::is_system_program(known->in_system_folder, cached->second.signer))
      facts.system_programs.insert(pid);
  }
}

}  // namespace quorv::substrate
