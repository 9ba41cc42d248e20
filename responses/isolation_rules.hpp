#pragma once
// Cutting a program off the network: one outbound and one inbound blocking
// rule of the Windows firewall with fixed names, added and deleted by netsh.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "responses/netsh_runner.hpp"

namespace quorv::responses {

inline constexpr std::string_view kOutboundRuleBase = "Quorvane - isolement (sortant)";
inline constexpr std::string_view kInboundRuleBase = "Quorvane - isolement (entrant)";
inline constexpr std::size_t kMaxRuleLabelCharacters = 100;

struct RuleNames {
  std::string outbound;
  std::string inbound;
};

// A program name made fit for a rule name: quotes and control characters
// (the marker's tabs and line ends among them) removed, at most 100 characters.
std::string safe_rule_label(std::string_view name);

// Each base name, " - " and the label.
RuleNames isolation_rule_names(std::string_view label);

// "advfirewall firewall add rule name=... dir=out|in action=block enable=yes
// profile=any", and "program=..." last when a path is given.
std::vector<std::string> netsh_rule_args(std::string_view rule_name, std::string_view direction,
                                         const std::optional<std::string>& program);
std::vector<std::string> netsh_delete_args(std::string_view rule_name);

// "netsh" and the arguments joined with single blanks, unquoted: for display
// and the journal.
std::string netsh_command_text(const std::vector<std::string>& args);

// The two add commands (outbound first) that apply_isolation would run.
std::array<std::string, 2> isolation_commands(std::string_view outbound, std::string_view inbound,
                                              const std::optional<std::string>& program);

// Adds the outbound rule, then the inbound one; stops at the first failure
// and returns it. Nothing is rolled back here.
NetshResult apply_isolation(NetshRunner& netsh, std::string_view outbound, std::string_view inbound,
                            const std::optional<std::string>& program);

enum class RuleRemoval : std::uint8_t { Removed, Absent, Failed };

struct RuleDeletion {
  std::string command;
  RuleRemoval outcome = RuleRemoval::Failed;
  std::string error;  // netsh's text when the rule is still there, or may be
  // netsh did not run for the deletion or the look: the runs after it would
  // most likely not either.
  bool netsh_not_run = false;
};

// Deletes the rule by name. A refused deletion is followed by a look for the
// rule: when netsh runs and cannot show it either, it was already gone. A
// netsh that did not run (not started, or ended after its bound) never
// counts as a rule gone.
RuleDeletion remove_isolation_rule(NetshRunner& netsh, std::string_view name);

}  // namespace quorv::responses
