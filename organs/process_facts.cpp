#include "organs/process_facts.hpp"

#include "organs/publisher_checks.hpp"

namespace quorv::organs {
namespace {

ProcessFacts read_facts(const ProcessTableEntry& entry, std::string_view windows_folder) {
  ProcessFacts facts;
  if (entry.command_line) facts.flags = command_line_flags_of(*entry.command_line);
  facts.in_system_folder = entry.exe && in_system_folder(*entry.exe, windows_folder);
  return facts;
}

}  // namespace

void start_table_reading(ProcessFactsMemory& memory, std::string_view windows_folder) {
  if (memory.windows_folder != windows_folder) {
    memory.by_pid.clear();
    memory.windows_folder = windows_folder;
  }
  ++memory.reading;
}

const ProcessFacts& remembered_facts(ProcessFactsMemory& memory, const ProcessTableEntry& entry) {
  auto [found, fresh] = memory.by_pid.try_emplace(entry.pid);
  ProcessFactsMemory::Remembered& remembered = found->second;
  remembered.listed_in = memory.reading;
  // A row without the process's name is listed while the process starts: it
  // tells neither its command line nor a creation time to go by. What the pid
  // named before stands until the process is listed with its name.
  const bool named = !entry.name.empty();
  if (fresh || (named && (!remembered.named || remembered.created != entry.created))) {
    remembered.created = entry.created;
    remembered.named = named;
    remembered.facts = read_facts(entry, memory.windows_folder);
  }
  return remembered.facts;
}

bool pid_given_again(const ProcessFactsMemory& memory, const ProcessTableEntry& entry) {
  const auto found = memory.by_pid.find(entry.pid);
  return found != memory.by_pid.end() && found->second.named && !entry.name.empty() &&
         found->second.created != entry.created;
}

const ProcessFacts* facts_of_pid(const ProcessFactsMemory& memory, std::uint32_t pid) {
  const auto found = memory.by_pid.find(pid);
  return found == memory.by_pid.end() ? nullptr : &found->second.facts;
}

void end_table_reading(ProcessFactsMemory& memory, bool whole_table) {
  if (!whole_table) return;
  std::erase_if(memory.by_pid, [&](const auto& entry) { return entry.second.listed_in != memory.reading; });
}

}  // namespace quorv::organs
