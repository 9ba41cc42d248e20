/*
 * Remembers opened processes between readings of the process table, drops those that ended, and
 * chooses which memory figure to report.
 */
#include "organs/process_table.hpp"

namespace quorv::organs {

// The reference points into memory.opened, so it holds only until that pid's entry is replaced or
// erased.
const OpenedProcess& process_identity(ProcessCensusMemory& memory, std::uint32_t pid, std::uint64_t created,
                                      const std::function<OpenedProcess()>& open) {
  const auto known = memory.opened.find(pid);
  // Pids are reused, so the creation time must match too; otherwise the process is opened again
  // and the old entry replaced.
  if (known != memory.opened.end() && known->second.created == created) return known->second;
  OpenedProcess identity = open();
  identity.created = created;
  return memory.opened.insert_or_assign(pid, std::move(identity)).first->second;
}

void forget_ended_processes(ProcessCensusMemory& memory, const std::set<std::uint32_t>& seen, bool whole_table) {
  // A read cut short proves nothing about the processes it did not reach.
  if (!whole_table) return;
  std::erase_if(memory.cpu.previous, [&](const auto& entry) { return !seen.contains(entry.first); });
  std::erase_if(memory.opened, [&](const auto& entry) { return !seen.contains(entry.first); });
}

std::uint64_t private_bytes(std::uint64_t private_working_set, std::uint64_t private_usage, std::uint64_t working_set) {
  // Zero stands for a figure not available: (0, 500, 900) gives 500 and (0, 0, 900) gives 900.
  if (private_working_set != 0) return private_working_set;
  return private_usage != 0 ? private_usage : working_set;
}

}  // namespace quorv::organs
