/*
 * Compares a fresh inventory of browser extensions with the memory of the previous check, and
 * turns new extensions and rises in risk into round events. The old memory is taken out of the
 * state first, findings are gathered against it, and the new memory is put in place before any
 * finding is weighed. That order matters, because a finding is only an index that the helpers look
 * up in the state's inventory. Findings are then sorted, given mesh nodes where they earn one, and
 * told or counted.
 */
#include "perception/extension_check.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>

#include "perception/listed_nodes.hpp"
#include "perception/perception_frame.hpp"
#include "perception/told_findings.hpp"
#include "substrate/state/familiar.hpp"

namespace quorv::substrate {
namespace {

using organs::BrowserExtension;
using organs::RiskLevel;

constexpr std::size_t kExfiltrationSlot = 0;

struct Finding {
  bool escalated = false;
  std::size_t extension = 0;  // the inventory's first extension of the finding's key
};

// What a finding is worth: an escalation counts as high whatever the risk it
// rose to.
struct ExtensionLevel {
  std::uint8_t verdict;
  float weight;
  std::string_view event_key;
  std::string_view conclusion_key;  // empty: no inferred step
};

// The escalation is tested before the risk: an extension that rose from low to notice gets
// kSuspect and 0.85, not the kNotice and 0.4 that a new one of the same risk gets.
ExtensionLevel level_of(const Finding &finding, RiskLevel risk) {
  if (finding.escalated) return {canal::kSuspect, 0.85f, "event.extension_escalated", "trace.extension_escalated"};
  switch (risk) {
    case RiskLevel::high: return {canal::kSuspect, 0.85f, "event.extension_new_high", "trace.extension_conclusion"};
    case RiskLevel::notice: return {canal::kNotice, 0.4f, "event.extension_new_notice", "trace.extension_ordinary"};
    case RiskLevel::low: break;
  }
  // Low risk leaves the switch to arrive here. Its empty conclusion key makes entry() leave out
  // the inferred step.
  return {canal::kNormal, 0.15f, "event.extension_new", ""};
}

// A finding of the highest level has a clue node, whether its entry is told
// or counted, while the extensions' share of nodes has room.
std::optional<std::uint32_t> lay_node(SubstrateState &state, Mesh &mesh, const Finding &finding) {
  const BrowserExtension &extension = state.extensions.inventory[finding.extension];
  if (level_of(finding, extension.risk).verdict != canal::kSuspect) return std::nullopt;
  return lay_listed(mesh, state.extensions.listed, true, [&] {
    return lay_clue(mesh, {state.organ_nodes[0], state.hypotheses},
                    CluePattern{.label = "extension " + extension.name,
                                .weight = 0.9f,
                                .owner = "extension",
                                .excitation = 0.8f,
                                .protect = true,
                                .organ_link = 0.5f,
                                .hypothesis_links = {{kExfiltrationSlot, 0.5f}, {kCredentialsSlot, 0.5f}}});
  });
}

// A finding of the highest level accuses its extension. A user's programs can
// add extensions by the thousand, not browsers: the accusation is told once an
// hour for each browser.
std::optional<std::string> accused(const SubstrateState &state, const Finding &finding) {
  const BrowserExtension &extension = state.extensions.inventory[finding.extension];
  if (level_of(finding, extension.risk).verdict != canal::kSuspect) return std::nullopt;
  // The browser's name is the accused, not the extension's: twenty high-risk extensions in Chrome
  // all answer "Chrome" and so share one accusation.
  return std::string(organs::browser_name(extension.browser));
}

canal::InboxEvent entry(const SubstrateState &state, const Finding &finding, std::optional<std::uint32_t> node,
                        std::uint64_t tick) {
  const BrowserExtension &extension = state.extensions.inventory[finding.extension];
  const ExtensionLevel level = level_of(finding, extension.risk);
  std::vector<canal::TraceStep> trace;
  // Each flag gives one observed step, in the inventory's order. A low-risk extension without
  // flags therefore has an empty trace, since it gets no conclusion either.
  for (const std::string_view flag : extension.flags)
    trace.push_back(observed_step(extension.name, node, "extension", flag, tick));
  if (!level.conclusion_key.empty())
    trace.push_back(inferred_step(std::to_string(extension.flags.size()), node, "substrat", level.conclusion_key, tick,
                                  LinkKind::causality));
  const std::string label = extension.name + " (" + std::string(organs::browser_name(extension.browser)) + ")";
  return round_event(std::move(trace), label, label, "extension", level.event_key, tick, level.weight, level.verdict);
}

constexpr MoreFindings kMoreExtensions{"autres extensions nouvelles ou aux pouvoirs accrus", "extension",
                                       "event.extensions_more"};

// Told when the inventory starts to leave extensions out, not at every check while it does.
void report_passed_over(SubstrateState &state, std::uint64_t tick, std::size_t passed_over, std::size_t before) {
  // Only a step from zero to more is told. Counts of 0, 2746, 3000, 0 and 5 in successive checks
  // give an event for 2746 and for 5.
  if (passed_over == 0 || before != 0) return;
  const std::string count = std::to_string(passed_over);
  state.round_events.push_back(round_event({}, "extensions de navigateur au-dela de la limite, ignorees : " + count,
                                           count, "extension", "event.extensions_passed_over", tick, 0.4f,
                                           canal::kNotice));
}

struct RefusalText {
  std::string_view message;
  std::string_view key;
};
RefusalText refusal_text(organs::FileRefusal why) {
  switch (why) {
    case organs::FileRefusal::too_large:
      return {"fichier de navigateur trop volumineux, ignore : ", "event.browser_file_too_large"};
    case organs::FileRefusal::over_budget:
      return {"fichier de navigateur au-dela de ce qu'un inventaire lit, ignore : ", "event.browser_file_over_budget"};
    case organs::FileRefusal::too_many_profiles:
      return {"dossier de navigateur aux profils trop nombreux, lu en partie : ", "event.browser_profiles_passed_over"};
    case organs::FileRefusal::nested_too_deep: break;
  }
  return {"fichier de navigateur trop imbrique, ignore : ", "event.browser_file_refused"};
}

void report_refused_files(SubstrateState &state, std::uint64_t tick, const std::vector<organs::RefusedFile> &files,
                          std::set<std::string> &reported) {
  for (const organs::RefusedFile &file : files) {
    // The path alone is the key: a file already told stays silent even if it is later refused for
    // another reason.
    if (!reported.insert(file.path).second) continue;
    const RefusalText text = refusal_text(file.why);
    state.round_events.push_back(round_event({}, std::string(text.message) + file.path, file.path, "extension",
                                             text.key, tick, 0.4f, canal::kNotice));
  }
}

}  // namespace

std::string extension_key(const BrowserExtension &extension) {
  // The browser is part of the key, so one id in Chrome and in Edge makes two extensions, while
  // the profile is left out.
  return "ext:" + std::string(organs::browser_name(extension.browser)) + ":" + extension.id;
}

void extension_check(SubstrateState &state, Mesh &mesh, organs::ExtensionInventory found) {
  // While quiet, no finding is made, but keys and risks are still learnt below. Refused files and
  // extensions passed over are journalled all the same.
  const bool quiet = !state.vault || state.vault->baseline.sessions < 2;
  // Until the new memory is assigned below, state.extensions is moved from and must not be read;
  // the earlier values are in previous.
  ExtensionMemory previous = std::move(state.extensions);
  report_refused_files(state, mesh.tick, found.refused_files, previous.refused_files);
  report_passed_over(state, mesh.tick, found.passed_over, previous.passed_over);
  std::vector<BrowserExtension> &inventory = found.extensions;
  std::map<std::string, RiskLevel> risks;
  std::vector<Finding> findings;
  // An extension installed in several profiles of one browser has one key;
  // its findings show its first listing.
  std::unordered_map<std::string, std::size_t> first_of_key;
  for (std::size_t i = 0; i < inventory.size(); ++i) {
    const BrowserExtension &extension = inventory[i];
    if (extension.origin == organs::ExtensionOrigin::builtin) continue;
    std::string key = extension_key(extension);
    // try_emplace leaves an existing entry alone and returns it: if one key stands at 3 and 7,
    // both listings get 3.
    const std::size_t first = first_of_key.try_emplace(key, i).first->second;
    // Asking also remembers an unknown key, so this call must run while quiet too. Otherwise
    // everything already installed would be reported as new once the quiet time ends.
    if (familiar_or_remembered(state, key)) {
      const auto before = previous.risk_by_key.find(key);
      // A rise needs a risk from the previous check. A familiar extension that was absent from it
      // has nothing to compare with and gives no finding, and neither does an equal or lower risk.
      if (!quiet && before != previous.risk_by_key.end() && extension.risk > before->second)
        findings.push_back({true, first});
    } else if (!quiet) {
      findings.push_back({false, first});
    }
    // The map is built anew from this inventory, so the risk of an extension that has gone is
    // dropped while its key stays familiar.
    risks[std::move(key)] = extension.risk;
  }
  // The refused paths, the hourly journal record and the listed nodes carry over from the previous
  // memory; the rest comes from this inventory. After this, the local inventory is moved from and
  // extensions are read through state.extensions.
  state.extensions = ExtensionMemory{
      std::move(inventory),    std::move(risks),    std::move(previous.refused_files), found.passed_over,
      std::move(found.unread), previous.journalled, std::move(previous.listed)};
  // The inventory lists the riskiest first; an escalation is graver than its
  // risk, and takes a node first.
  const auto finding_level = [&](const Finding &finding) {
    const ExtensionLevel found_level = level_of(finding, state.extensions.inventory[finding.extension].risk);
    return FindingLevel{found_level.weight, found_level.verdict};
  };
  order_gravest_first(findings, finding_level);
  start_listed_check(state.extensions.listed);
  std::vector<std::pair<Finding, std::optional<std::uint32_t>>> judged;
  judged.reserve(findings.size());
  // Nodes are laid in sorted order and before the telling, because entry() needs the node to
  // attach it to the trace steps. A finding that got none carries an empty optional.
  for (const Finding &finding : findings) judged.emplace_back(finding, lay_node(state, mesh, finding));
  const auto level = [&](const auto &j) { return finding_level(j.first); };
  tell_within_hour(
      state.round_events, state.extensions.journalled, std::span<const decltype(judged)::value_type>(judged),
      [&](const auto &j) { return entry(state, j.first, j.second, mesh.tick); }, level,
      [&](const auto &j) { return accused(state, j.first); }, kMoreExtensions, mesh.tick);
}

}  // namespace quorv::substrate
