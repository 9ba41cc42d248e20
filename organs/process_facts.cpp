/*
 * Keeps facts about each process between table readings, so that command lines and paths are
 * examined once per process and not at each reading. A reading begins with start_table_reading,
 * passes each row to remembered_facts, and ends with end_table_reading, which drops the pids not
 * listed. A pid counts as the same process while its creation time is unchanged.
 */
#include "organs/process_facts.hpp"

#include "organs/process_table.hpp"
#include "organs/publisher_checks.hpp"

namespace quorv::organs {
namespace {

ProcessFacts read_facts(const ProcessTableEntry& entry, std::string_view windows_folder) {
  ProcessFacts facts;
  // Without a command line the flags keep their defaults.
  if (entry.command_line) facts.flags = command_line_flags_of(*entry.command_line);
  facts.in_system_folder = entry.exe && in_system_folder(*entry.exe, windows_folder);
  facts.console_profile =
      entry.command_line && is_console_browser(entry.name) && names_console_browser_profile(*entry.command_line);
  return facts;
}

}  // namespace

bool names_its_process(const ProcessTableEntry& entry) { return !entry.name.empty() && entry.created != 0; }

void start_table_reading(ProcessFactsMemory& memory, std::string_view windows_folder) {
  // The stored facts depend on the Windows folder, so another folder makes them all stale.
  if (memory.windows_folder != windows_folder) {
    memory.by_pid.clear();
    memory.windows_folder = windows_folder;
  }
  ++memory.reading;
}

ProcessFacts& remembered_facts(ProcessFactsMemory& memory, const ProcessTableEntry& entry) {
  auto [found, fresh] = memory.by_pid.try_emplace(entry.pid);
  ProcessFactsMemory::Remembered& remembered = found->second;
  // Marked even for a row without name or creation time, so that the end of the reading does not
  // drop the process.
  remembered.listed_in = memory.reading;
  // While a process starts the system can list it without its name or its
  // creation time, and without its command line: such a row does not say
  // which process the pid names. What the pid named before stands until the
  // process is listed whole.
  const bool identified = names_its_process(entry);
  // Pid 40 created at 1000 keeps its facts through a nameless row; a named row created at 2000 has
  // them read again. An entry first made from an incomplete row is filled by the first complete
  // one.
  if (fresh || (identified && (!remembered.identified || remembered.created != entry.created))) {
    remembered.created = entry.created;
    remembered.identified = identified;
    remembered.name = identified ? entry.name : std::string();
    remembered.facts = read_facts(entry, memory.windows_folder);
  }
  return remembered.facts;
}

// Ask before remembered_facts takes the same row: that call stores the new creation time, and the
// answer is then false.
bool pid_given_again(const ProcessFactsMemory& memory, const ProcessTableEntry& entry) {
  const auto found = memory.by_pid.find(entry.pid);
  return found != memory.by_pid.end() && found->second.identified && names_its_process(entry) &&
         found->second.created != entry.created;
}

// The pointer leads into the memory and ends with the entry; null means the pid is not remembered.
const ProcessFacts* facts_of_pid(const ProcessFactsMemory& memory, std::uint32_t pid) {
  const auto found = memory.by_pid.find(pid);
  return found == memory.by_pid.end() ? nullptr : &found->second.facts;
}

// Zero can stand for "not known" because an identified entry has a nonzero creation time.
std::uint64_t identified_creation(const ProcessFactsMemory& memory, std::uint32_t pid) {
  const auto found = memory.by_pid.find(pid);
  return found != memory.by_pid.end() && found->second.identified ? found->second.created : 0;
}

std::string identified_name(const ProcessFactsMemory& memory, std::uint32_t pid) {
  const auto found = memory.by_pid.find(pid);
  return found != memory.by_pid.end() && found->second.identified ? found->second.name : std::string();
}

void end_table_reading(ProcessFactsMemory& memory, bool whole_table) {
  // A partial reading may have missed living processes, so nothing is dropped.
  if (!whole_table) return;
  std::erase_if(memory.by_pid, [&](const auto& entry) { return entry.second.listed_in != memory.reading; });
}

}  // namespace quorv::organs
