#pragma once
// Lifting the network cut: the firewall rules in force are deleted, and the
// marker "isolement.marque" keeps naming whatever could not be deleted, so a
// later start tries again.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "responses/netsh_runner.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

inline constexpr std::string_view kIsolationMarkerHeading = "isolement en cours";

// How long rules that a lift could not delete stay before the next try.
inline constexpr std::chrono::seconds kLiftRetryDelay{60};

// The "regle" lines of a marker. Only names of the guard's own rules are
// taken (outbound and inbound base names, with or without a program label),
// so a planted marker cannot have other rules deleted.
std::vector<RulePair> parse_isolation_marker(std::string_view text);

// The heading and one "regle" line per pair.
std::string isolation_marker_text(const std::vector<RulePair>& rules);

// The marker rewritten for the rules in force, or deleted when there are none.
void save_isolation_marker(const IsolationState& isolation);

// Adds the names of the rules in force to the names the guard knows as its own.
void remember_own_rules(IsolationState& isolation);

// "isolement.generale" beside the marker: a machine-wide cut the user has not
// seen.
std::filesystem::path general_marker_path(const IsolationState& isolation);

struct IsolationLift {
  std::vector<std::string> commands;  // every deletion that ran
  std::uint64_t removed = 0;          // rules deleted, or found already gone
  bool netsh_not_run = false;         // the lift stopped at a netsh that did not run
};

// Deletes both rules of each pair; returns the pairs with a rule still in
// force. Once netsh did not run, the rules left are kept in force untried.
std::vector<RulePair> delete_rule_pairs(const std::vector<RulePair>& pairs, responses::NetshRunner& netsh,
                                        IsolationLift& lift, std::string& first_error);

// Every rule pair in force deleted (the machine-wide pair when none is
// listed); the machine-wide limit and flag cleared. Pairs with a failed
// deletion stay in force and in the marker, the status becomes `Failed` and
// the deadline is set `kLiftRetryDelay` ahead for the next try; otherwise the
// marker and the deadline go and the status is `Open`.
IsolationLift lift_isolation(IsolationState& isolation, responses::NetshRunner& netsh, Instant now);

// At start, when an earlier run left its marker: the rules it names are lifted.
std::optional<IsolationLift> lift_leftover_isolation(IsolationState& isolation, responses::NetshRunner& netsh,
                                                     Instant now);

}  // namespace quorv::substrate
