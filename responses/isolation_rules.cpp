/*
 * Builds the names and netsh arguments of the blocking rules, and adds or deletes those rules
 * through a NetshRunner. The same argument builders feed the runs and the display text, so the two
 * cannot drift apart. Deleting may take a second run, to tell a rule that is gone from one still
 * in force. No state is kept between calls.
 */
#include "responses/isolation_rules.hpp"

namespace quorv::responses {
namespace {

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool unsafe_in_label(char c) {
  // Bytes of multi-byte UTF-8 characters are 0x80 or more; without the cast a signed char would
  // make them negative, and the test below 0x20 would remove them.
  const auto byte = static_cast<unsigned char>(c);
  return c == '"' || byte < 0x20 || byte == 0x7F;
}

std::string with_label(std::string_view base, std::string_view label) {
  return std::string(base) + " - " + std::string(label);
}

}  // namespace

std::string safe_rule_label(std::string_view name) {
  std::string label;
  std::size_t characters = 0;
  for (char c : name) {
    if (unsafe_in_label(c)) continue;
    // Only the first byte of a character counts, and the loop ends before character 101. After 99
    // letters, a two-byte character is number 100 and keeps both bytes; the next one is dropped
    // whole. Bytes skipped above use up none of the limit.
    if (!continuation_byte(c) && ++characters > kMaxRuleLabelCharacters) break;
    label += c;
  }
  return label;
}

RuleNames isolation_rule_names(std::string_view label) {
  return {with_label(kOutboundRuleBase, label), with_label(kInboundRuleBase, label)};
}

std::vector<std::string> netsh_rule_args(std::string_view rule_name, std::string_view direction,
                                         const std::optional<std::string>& program) {
  std::vector<std::string> args = {"advfirewall",
                                   "firewall",
                                   "add",
                                   "rule",
                                   "name=" + std::string(rule_name),
                                   "dir=" + std::string(direction),
                                   "action=block",
                                   "enable=yes",
                                   "profile=any"};
  if (program) args.push_back("program=" + *program);
  return args;
}

std::vector<std::string> netsh_delete_args(std::string_view rule_name) {
  return {"advfirewall", "firewall", "delete", "rule", "name=" + std::string(rule_name)};
}

std::string netsh_command_text(const std::vector<std::string>& args) {
  std::string text = "netsh";
  for (const std::string& arg : args) text += " " + arg;
  return text;
}

std::array<std::string, 2> isolation_commands(std::string_view outbound, std::string_view inbound,
                                              const std::optional<std::string>& program) {
  return {netsh_command_text(netsh_rule_args(outbound, "out", program)),
          netsh_command_text(netsh_rule_args(inbound, "in", program))};
}

NetshResult apply_isolation(NetshRunner& netsh, std::string_view outbound, std::string_view inbound,
                            const std::optional<std::string>& program) {
  // When the inbound rule fails after this one succeeded, the outbound rule stays in force: a
  // caller that gets an error may still have a rule to delete.
  if (auto added = netsh.run(netsh_rule_args(outbound, "out", program)); !added) return added;
  return netsh.run(netsh_rule_args(inbound, "in", program));
}

RuleDeletion remove_isolation_rule(NetshRunner& netsh, std::string_view name) {
  const std::vector<std::string> args = netsh_delete_args(name);
  RuleDeletion deletion{.command = netsh_command_text(args)};
  const auto deleted = netsh.run(args);
  if (deleted) {
    deletion.outcome = RuleRemoval::Removed;
    return deletion;
  }
  // Failed and the text of the deletion are set before the look, so each return below keeps them
  // unless the look shows the rule gone.
  deletion.outcome = RuleRemoval::Failed;
  deletion.error = deleted.error().text;
  // A netsh that did not run says nothing about the rule.
  deletion.netsh_not_run = deleted.error().kind == NetshFailure::Kind::NotRun;
  if (deletion.netsh_not_run) return deletion;
  // netsh fails alike for a rule that does not exist and for one it could
  // not delete, and words it in the system's language: only a rule it can
  // still show, or a look that could not be made, counts as left in force.
  const auto shown = netsh.run({"advfirewall", "firewall", "show", "rule", "name=" + std::string(name)});
  if (shown) return deletion;
  deletion.netsh_not_run = shown.error().kind == NetshFailure::Kind::NotRun;
  // Netsh ran twice and refused twice: this is the only way to Absent, and the refusal text is
  // dropped because nothing is left to report.
  if (!deletion.netsh_not_run) {
    deletion.outcome = RuleRemoval::Absent;
    deletion.error.clear();
  }
  return deletion;
}

}  // namespace quorv::responses
