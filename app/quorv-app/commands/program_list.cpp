/*
 * Turns a raw list of running programs into the one offered for picking, and writes it as JSON.
 * Entries are filtered, paired with their lower-cased name and sorted on it; one last pass then
 * drops the product's own programs and the duplicates. That pass compares an entry with the last
 * kept one alone, so it relies on the sort having brought like names together.
 */
#include "app/quorv-app/commands/program_list.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "sys/unicode_lower.hpp"

namespace quorv::app {
namespace {

constexpr std::uint32_t kFirstOrdinaryPid = 5;
// The product's own programs (the console under both its names): excepting
// them means nothing, as the guard never holds itself or its console.
constexpr std::string_view kOwnProgramNames[] = {"quorv-guard.exe", "quorvane.exe", "quorv-app.exe"};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_but_ascii_case(const std::string& a, const std::string& b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace

std::vector<ProgramEntry> arrange_programs(std::vector<ProgramEntry> entries) {
  std::erase_if(entries, [](const ProgramEntry& e) { return e.pid < kFirstOrdinaryPid || e.nom.empty(); });

  std::vector<std::pair<std::string, ProgramEntry>> keyed;
  keyed.reserve(entries.size());
  // std::move is only a cast here: the entry is moved inside emplace_back, once the key has been
  // made from its name.
  for (ProgramEntry& e : entries) keyed.emplace_back(sys::unicode_lower(e.nom), std::move(e));
  std::ranges::stable_sort(keyed, [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;  // byte order: a prefix comes first
    return a.second.pid < b.second.pid;
  });

  std::vector<ProgramEntry> kept;
  for (auto& [key, entry] : keyed) {
    // The key is lower-cased, so the names in the table must be too.
    if (std::ranges::find(kOwnProgramNames, key) != std::end(kOwnProgramNames)) continue;
    if (!kept.empty() && same_but_ascii_case(kept.back().nom, entry.nom)) continue;
    kept.push_back(std::move(entry));
  }
  return kept;
}

nlohmann::ordered_json programs_json(const std::vector<ProgramEntry>& entries) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ProgramEntry& e : entries) list.push_back({{"pid", e.pid}, {"nom", e.nom}});
  return list;
}

}  // namespace quorv::app
