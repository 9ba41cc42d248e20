#include "organs/process_table.hpp"

namespace quorv::organs {

void forget_ended_processes(ProcessCpuHistory& history, const std::set<std::uint32_t>& seen, bool whole_table) {
  // A walk cut short proves nothing about the processes it did not reach.
  if (!whole_table) return;
  std::erase_if(history.previous, [&](const auto& entry) { return !seen.contains(entry.first); });
}

}  // namespace quorv::organs
