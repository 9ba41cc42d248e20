#pragma once
// A check that finds many things at once journals the first few one by one
// and the rest in one event: a user's program that writes thousands of
// entries must not fill the journal's queue, nor, writing a few at every
// check, the journal's files.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "canal/inbox_event.hpp"
#include "substrate/state/sensor_memory.hpp"

namespace quorv::substrate {

// Findings of one check journalled one by one, at once or within an hour.
inline constexpr std::size_t kFindingsTold = 16;
inline constexpr std::uint64_t kHourTicks = 216000;

struct FindingLevel {
  float weight;
  std::uint8_t verdict;
};

// The event that stands for the findings not told: its message is the count
// followed by `message`, its detail the count.
struct MoreFindings {
  std::string_view message;
  std::string_view owner;
  std::string_view key;
};

// The event for `count` findings not told, at the highest level among them.
canal::InboxEvent more_findings_event(std::size_t count, FindingLevel highest, const MoreFindings& more,
                                      std::uint64_t tick);

// Tells the first `at_most` findings with `report`, in their order, and the
// rest in one event whose verdict is the highest of theirs (`level_of`), with
// the weight of the first that has it.
template <class Finding, class Report, class LevelOf>
void tell_findings(std::vector<canal::InboxEvent>& events, std::span<const Finding> findings, Report&& report,
                   LevelOf&& level_of, const MoreFindings& more, std::uint64_t tick,
                   std::size_t at_most = kFindingsTold) {
  const std::size_t told = std::min(findings.size(), at_most);
  for (std::size_t i = 0; i < told; ++i) report(findings[i]);
  if (told == findings.size()) return;
  FindingLevel highest = level_of(findings[told]);
  for (const Finding& finding : findings.subspan(told)) {
    const FindingLevel level = level_of(finding);
    if (level.verdict > highest.verdict) highest = level;
  }
  events.push_back(more_findings_event(findings.size() - told, highest, more, tick));
}

// Gravest first: by verdict, then weight; equals keep their order.
template <class Finding, class LevelOf>
void order_gravest_first(std::vector<Finding>& findings, LevelOf&& level_of) {
  std::ranges::stable_sort(findings, [&](const Finding& a, const Finding& b) {
    const FindingLevel first = level_of(a);
    const FindingLevel second = level_of(b);
    return first.verdict != second.verdict ? first.verdict > second.verdict : first.weight > second.weight;
  });
}

// Tells `findings`, in their order, with `tell`. A finding that accuses
// (`accused` names what it accuses) is told whatever the others filled, once
// an hour for each name: each caller names what the writers of its list cannot
// make many of, so accusations stay bounded too, and a second one within the
// hour for the same name is counted as the others are. The others are told
// while the hour that began with the first of them has room for them, and the
// rest counted; the count is told in one event at most once an hour, at the
// highest level among them (the weight of the first that has it). Called at
// every check, with no finding too, so that a count waiting for its hour is
// told.
template <class Finding, class Tell, class LevelOf, class Accused>
void tell_within_hour(std::vector<canal::InboxEvent>& events, HourOfFindings& hour, std::span<const Finding> findings,
                      Tell&& tell, LevelOf&& level_of, Accused&& accused, const MoreFindings& more,
                      std::uint64_t tick) {
  const auto since = [tick](std::uint64_t then) { return tick >= then ? tick - then : 0; };
  if (hour.told > 0 && since(hour.since) >= kHourTicks) hour.told = 0;
  std::erase_if(hour.accused, [&](const auto& named) { return since(named.second) >= kHourTicks; });
  for (const Finding& finding : findings) {
    if (std::optional<std::string> what = accused(finding); what && hour.accused.try_emplace(*what, tick).second) {
      tell(finding);
      continue;
    }
    if (hour.told < kFindingsTold) {
      if (hour.told++ == 0) hour.since = tick;
      tell(finding);
      continue;
    }
    const FindingLevel level = level_of(finding);
    if (hour.untold++ == 0 || level.verdict > hour.untold_verdict) {
      hour.untold_weight = level.weight;
      hour.untold_verdict = level.verdict;
    }
  }
  if (hour.untold == 0 || (hour.counted_at && since(*hour.counted_at) < kHourTicks)) return;
  events.push_back(more_findings_event(hour.untold, {hour.untold_weight, hour.untold_verdict}, more, tick));
  hour.counted_at = tick;
  hour.untold = 0;
}

}  // namespace quorv::substrate
