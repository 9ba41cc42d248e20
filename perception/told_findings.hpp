#pragma once
// A check that finds many things at once journals the first few one by one
// and the rest in one event: a user's program that writes thousands of
// entries must not fill the journal's queue.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "canal/inbox_event.hpp"

namespace quorv::substrate {

// Findings of one check journalled one by one.
inline constexpr std::size_t kFindingsTold = 16;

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

}  // namespace quorv::substrate
