/*
 * Deletes the isolation rules named in a marker file and brings the marker into line with what
 * remains. The text is parsed into pairs of outbound and inbound names, both deletions of a pair
 * are tried, and pairs with a failure go back into the file and the state. The heading line has no
 * "regle" field, so parsing skips it.
 */
#include "substrate/leftover_isolation.hpp"

#include <algorithm>
#include <string>

#include "substrate/marker_files.hpp"

namespace quorv::substrate {
namespace {

// Also refuses what could break out of the quoted rule name of a firewall command.
bool own_rule_name(std::string_view name, std::string_view base) {
  if (!name.starts_with(base)) return false;
  // The cast keeps accented bytes: as signed chars they would be negative and count as control
  // characters.
  return std::ranges::none_of(name, [](char c) { return c == '"' || static_cast<unsigned char>(c) < 0x20; });
}

std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = line.find('\t');
    // Without a tab the length is npos and takes the rest, so an empty line still gives one empty
    // field.
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

}  // namespace

std::vector<RulePair> parse_isolation_marker(std::string_view text) {
  std::vector<RulePair> rules;
  for (std::string_view line : marker_lines(text)) {
    const std::vector<std::string_view> fields = split_tabs(line);
    if (fields.size() < 3 || fields[0] != "regle") continue;
    if (!own_rule_name(fields[1], kOutboundRuleBase) || !own_rule_name(fields[2], kInboundRuleBase)) continue;
    rules.push_back({std::string(fields[1]), std::string(fields[2])});
  }
  return rules;
}

std::string isolation_marker_text(const std::vector<RulePair>& rules) {
  std::string text = std::string(kIsolationMarkerHeading) + "\n";
  for (const RulePair& pair : rules) text += "regle\t" + pair.outbound + "\t" + pair.inbound + "\n";
  return text;
}

std::optional<std::uint64_t> lift_leftover_isolation(IsolationState& isolation, SubstratePlatform& platform) {
  if (!marker_exists(isolation.marker)) return std::nullopt;
  std::vector<RulePair> pairs;
  if (const auto text = read_marker(isolation.marker)) pairs = parse_isolation_marker(*text);
  if (pairs.empty()) pairs.push_back({std::string(kOutboundRuleBase), std::string(kInboundRuleBase)});

  std::uint64_t removed = 0;
  std::vector<RulePair> kept;
  for (const RulePair& pair : pairs) {
    bool failed = false;
    for (const std::string* name : {&pair.outbound, &pair.inbound}) {
      if (platform.remove_isolation_rule(*name) == RuleRemoval::Failed)
        failed = true;
      else
        ++removed;
    }
    // One failure keeps both names, even if the other rule is gone, because the marker records
    // whole pairs.
    if (failed) kept.push_back(pair);
  }
  if (kept.empty())
    delete_marker(isolation.marker);
  else
    write_marker(isolation.marker, isolation_marker_text(kept));
  // Comes after the marker is written, because the move empties the list its text is made from.
  isolation.rules = std::move(kept);
  isolation.last_rule_change = platform.now();
  return removed;
}

}  // namespace quorv::substrate
