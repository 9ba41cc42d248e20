#pragma once
// Network isolation left in force by an earlier run that did not end cleanly:
// the marker "isolement.marque" names the firewall rules it added.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "substrate/platform.hpp"
#include "substrate/substrate_state.hpp"

namespace quorv::substrate {

inline constexpr std::string_view kOutboundRuleBase = "Quorvane - isolement (sortant)";
inline constexpr std::string_view kInboundRuleBase = "Quorvane - isolement (entrant)";
inline constexpr std::string_view kIsolationMarkerHeading = "isolement en cours";

// The "regle" lines of a marker. Only names of the guard's own rules are
// taken (outbound and inbound base names, with or without a program label),
// so a planted marker cannot have other rules deleted.
std::vector<RulePair> parse_isolation_marker(std::string_view text);

// The heading and one "regle" line per pair.
std::string isolation_marker_text(const std::vector<RulePair>& rules);

// When the marker exists: deletes the rules it names (the base pair when it
// names none or cannot be read), counts a rule removed when its deletion
// succeeded or it no longer existed, and keeps the pairs with a failed
// deletion in force and in the marker for a later retry; the marker goes once
// nothing is left. Returns the count removed, none without a marker.
std::optional<std::uint64_t> lift_leftover_isolation(IsolationState& isolation, SubstratePlatform& platform);

}  // namespace quorv::substrate
