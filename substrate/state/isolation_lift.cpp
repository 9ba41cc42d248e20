/*
 * Deletes the firewall rules of a network cut and keeps the marker file in step with what is left.
 * A lift tries each rule pair, stores the pairs that still have a rule in force, then rewrites or
 * deletes the marker from that list. At start the marker is parsed back into pairs, and the same
 * lift runs on them.
 */
#include "substrate/state/isolation_lift.hpp"

#include <algorithm>

#include "responses/isolation_rules.hpp"
#include "substrate/state/marker_files.hpp"

namespace quorv::substrate {
namespace {

using responses::kInboundRuleBase;
using responses::kOutboundRuleBase;

// Also refuses what a rule label never holds (quotes, tabs, line ends).
bool own_rule_name(std::string_view name, std::string_view base) {
  if (!name.starts_with(base)) return false;
  // The cast matters where char is signed: the bytes of an accented letter would be negative
  // there, and so wrongly counted as control characters.
  return std::ranges::none_of(name, [](char c) { return c == '"' || static_cast<unsigned char>(c) < 0x20; });
}

std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = line.find('\t');
    // Without a further tab, the position is npos and the rest of the line becomes the last field,
    // so even an empty line yields one field. The views point into the caller's text.
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

RulePair machine_wide_pair() { return {std::string(kOutboundRuleBase), std::string(kInboundRuleBase)}; }

}  // namespace

std::vector<RulePair> parse_isolation_marker(std::string_view text) {
  std::vector<RulePair> rules;
  for (std::string_view line : marker_lines(text)) {
    const std::vector<std::string_view> fields = split_tabs(line);
    // The size test comes first because the heading has a single field. Fields after the third are
    // ignored.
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

void save_isolation_marker(const IsolationState& isolation) {
  if (isolation.marker.empty()) return;
  if (isolation.rules.empty())
    delete_marker(isolation.marker);
  else
    write_marker(isolation.marker, isolation_marker_text(isolation.rules));
}

void remember_own_rules(IsolationState& isolation) {
  for (const RulePair& pair : isolation.rules) {
    isolation.own_rule_names.insert(pair.outbound);
    isolation.own_rule_names.insert(pair.inbound);
  }
}

std::filesystem::path general_marker_path(const IsolationState& isolation) {
  if (isolation.marker.empty()) return {};
  // Works on a copy of the path, so the marker's own path keeps its extension.
  return std::filesystem::path(isolation.marker).replace_extension("generale");
}

std::vector<RulePair> delete_rule_pairs(const std::vector<RulePair>& pairs, responses::NetshRunner& netsh,
                                        IsolationLift& lift, std::string& first_error) {
  std::vector<RulePair> in_force;
  // Shared by all the pairs: if the first deletion finds that netsh did not run, a list of two
  // pairs yields one command, and both pairs are returned.
  bool netsh_runs = true;
  for (const RulePair& pair : pairs) {
    bool kept = false;
    for (const std::string& name : {pair.outbound, pair.inbound}) {
      // After a netsh that did not run (a hung one among them, ended after
      // its bound), the rest waits for the next try: one lift never waits
      // more than one bound.
      if (!netsh_runs) {
        kept = true;
        continue;
      }
      responses::RuleDeletion deletion = responses::remove_isolation_rule(netsh, name);
      lift.commands.push_back(std::move(deletion.command));
      if (deletion.outcome != responses::RuleRemoval::Failed) {
        ++lift.removed;
        continue;
      }
      // One failure keeps the whole pair. The next try may then name a rule that is already gone,
      // which counts as removed and not as a failure.
      kept = true;
      // A refusal from a netsh that did run does not stop the loop; the remaining names are still
      // tried.
      netsh_runs = !deletion.netsh_not_run;
      lift.netsh_not_run = deletion.netsh_not_run;
      if (first_error.empty()) first_error = deletion.error.empty() ? "suppression refusee" : deletion.error;
    }
    if (kept) in_force.push_back(pair);
  }
  return in_force;
}

IsolationLift lift_isolation(IsolationState& isolation, responses::NetshRunner& netsh, Instant now) {
  // If this fallback pair cannot be deleted, it becomes the list of rules in force and so enters
  // the marker.
  const std::vector<RulePair> pairs = isolation.rules.empty() ? std::vector{machine_wide_pair()} : isolation.rules;
  IsolationLift lift;
  std::string error;
  isolation.rules = delete_rule_pairs(pairs, netsh, lift, error);
  // Must follow the assignment above, since the marker is written from the rules that remain.
  save_isolation_marker(isolation);
  isolation.status = isolation.rules.empty() ? IsolationStatus::Open : IsolationStatus::Failed;
  isolation.error = std::move(error);
  isolation.netsh_stalled = lift.netsh_not_run;
  // Rules still in force are tried again later, not left until the user acts.
  isolation.deadline = isolation.rules.empty() ? std::nullopt : std::optional(now + kLiftRetryDelay);
  isolation.machine_limit.reset();
  isolation.machine_wide = false;
  isolation.last_rule_change = now;
  return lift;
}

std::optional<IsolationLift> lift_leftover_isolation(IsolationState& isolation, responses::NetshRunner& netsh,
                                                     Instant now) {
  if (isolation.marker.empty() || !marker_exists(isolation.marker)) return std::nullopt;
  // A marker without a usable line leaves the list empty, and the lift then tries the machine-wide
  // pair.
  if (const auto text = read_marker(isolation.marker)) isolation.rules = parse_isolation_marker(*text);
  // Done before the lift, which drops the deleted pairs from the list and with them their names.
  remember_own_rules(isolation);
  return lift_isolation(isolation, netsh, now);
}

}  // namespace quorv::substrate
