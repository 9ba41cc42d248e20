/*
 * Keeps two maps keyed by pid in step: programs has the names that go into the marker, processes
 * has the open handles used to resume or end them. Releasing or ending a program changes both maps
 * and then rewrites the marker from programs. A later run reads that marker back and resumes what
 * it still recognises.
 */
#include "reactions/frozen_programs.hpp"

#include <charconv>

#include "substrate/state/marker_files.hpp"

namespace quorv::substrate {
namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

std::optional<std::uint32_t> parse_pid(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // Signs other than one leading plus are rejected: "+12" gives 12, "-12" and "++12" give nothing.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint32_t pid = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  // Refuses overflow, such as 4294967296, and trailing characters, such as "12x".
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return pid;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool same_program_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::vector<FrozenEntry> parse_frozen_marker(std::string_view text) {
  std::vector<FrozenEntry> entries;
  for (std::string_view line : marker_lines(text)) {
    // Splits at the first space only, so "412 my tool.exe" keeps the whole name "my tool.exe".
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;
    const auto pid = parse_pid(trim(line.substr(0, space)));
    const std::string_view name = trim(line.substr(space + 1));
    if (!pid || name.empty()) continue;
    entries.emplace_back(*pid, std::string(name));
  }
  return entries;
}

void save_frozen_marker(const FrozenPrograms& frozen) {
  if (frozen.programs.empty()) {
    delete_marker(frozen.marker);
    return;
  }
  std::string text;
  for (const auto& [pid, name] : frozen.programs) text += std::to_string(pid) + " " + name + "\n";
  write_marker(frozen.marker, text);
}

bool unfreeze_process(FrozenPrograms& frozen, std::uint32_t pid) {
  if (frozen.programs.erase(pid) == 0) return false;
  // A program without an open handle is still forgotten and dropped from the marker.
  if (const auto it = frozen.processes.find(pid); it != frozen.processes.end()) {
    it->second->resume();
    frozen.processes.erase(it);
  }
  save_frozen_marker(frozen);
  return true;
}

std::expected<void, std::string> terminate_frozen(FrozenPrograms& frozen, std::uint32_t pid) {
  const auto it = frozen.processes.find(pid);
  if (!frozen.programs.contains(pid) || it == frozen.processes.end())
    return std::unexpected(std::string("programme non retenu"));
  // Must come before the erasures: on failure both maps and the marker are untouched.
  if (auto ended = it->second->terminate(); !ended) return ended;
  frozen.processes.erase(it);
  frozen.programs.erase(pid);
  save_frozen_marker(frozen);
  return {};
}

// Does not touch the marker, which lists the exited programs until save_frozen_marker is called.
bool forget_exited_programs(FrozenPrograms& frozen) {
  const auto before = frozen.programs.size();
  std::erase_if(frozen.programs, [&](const auto& entry) {
    const auto it = frozen.processes.find(entry.first);
    // A name without a handle counts as exited, since nothing can be asked about it.
    return it == frozen.processes.end() || !it->second->alive();
  });
  std::erase_if(frozen.processes, [&](const auto& entry) { return !frozen.programs.contains(entry.first); });
  return frozen.programs.size() != before;
}

std::vector<FrozenEntry> resume_leftover_holds(const FrozenPrograms& frozen, SubstratePlatform& platform) {
  const auto text = read_marker(frozen.marker);
  if (!text) return {};
  std::vector<FrozenEntry> resumed;
  for (FrozenEntry& entry : parse_frozen_marker(*text)) {
    const auto image = platform.process_image_name(entry.first);
    if (!image || !same_program_name(*image, entry.second)) continue;
    platform.resume_process(entry.first);
    resumed.push_back(std::move(entry));
  }
  // Deleted after the loop, so a run that dies midway leaves the marker for the next one. Entries
  // skipped above are dropped with it.
  delete_marker(frozen.marker);
  return resumed;
}

}  // namespace quorv::substrate
