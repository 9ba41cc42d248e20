#include "responses/isolation_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "organs/command_line.hpp"
#include "responses/command_line_quote.hpp"
#include "responses/fake_netsh.hpp"

namespace quorv::responses {
namespace {

using testing::FakeNetsh;
using Args = std::vector<std::string>;

TEST(IsolationRules, LabelGoesUnchangedAfterEachBaseName) {
  const RuleNames names = isolation_rule_names("a (b) - c.exe");
  EXPECT_EQ(names.outbound, "Quorvane - isolement (sortant) - a (b) - c.exe");
  EXPECT_EQ(names.inbound, "Quorvane - isolement (entrant) - a (b) - c.exe");
}

TEST(IsolationRules, UnsafeLabelsComeOutSafe) {
  const std::string long_name = "\"evil\"\nname\t" + std::string(300, 'x') + ".exe";
  const std::string label = safe_rule_label(long_name);
  // The two quotes, the line end and the tab are gone and "evilname" takes 8 characters, so 92 of
  // the 300 x fit in the limit of 100 and ".exe" is cut off.
  EXPECT_EQ(label, "evilname" + std::string(92, 'x'));
  // Multi-byte characters count once and are never cut in the middle.
  const std::string accents = safe_rule_label(std::string(99, 'a') + "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(accents, std::string(99, 'a') + "\xC3\xA9");
  EXPECT_EQ(safe_rule_label("notepad++.exe"), "notepad++.exe");
}

TEST(IsolationRules, ArgumentVectors) {
  EXPECT_EQ(netsh_rule_args("R", "out", std::nullopt), (Args{"advfirewall", "firewall", "add", "rule", "name=R",
                                                             "dir=out", "action=block", "enable=yes", "profile=any"}));
  const Args with_program = netsh_rule_args("R", "in", "C:\\P F\\a.exe");
  // Nine arguments are fixed and the program makes ten; without a path the argument is left out
  // altogether, not passed empty.
  ASSERT_EQ(with_program.size(), 10u);
  EXPECT_EQ(with_program[5], "dir=in");
  EXPECT_EQ(with_program.back(), "program=C:\\P F\\a.exe");
  EXPECT_EQ(netsh_delete_args("R"), (Args{"advfirewall", "firewall", "delete", "rule", "name=R"}));
}

TEST(IsolationRules, CommandTextsAreUnquoted) {
  const auto texts = isolation_commands("O x", "I x", "C:\\Program Files\\a.exe");
  EXPECT_EQ(texts[0],
            "netsh advfirewall firewall add rule name=O x dir=out "
            "action=block enable=yes profile=any "
            "program=C:\\Program Files\\a.exe");
  EXPECT_EQ(texts[1].substr(0, 44), "netsh advfirewall firewall add rule name=I x");
}

TEST(IsolationRules, ApplyStopsAtTheFirstFailureAndRollsNothingBack) {
  FakeNetsh netsh;
  // The refusal is by rule name, so the outbound add succeeds and the inbound one fails; O must
  // then still be among the rules.
  netsh.refused_adds = {"I"};
  const auto applied = apply_isolation(netsh, "O", "I", std::nullopt);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().text, "refused: I");
  EXPECT_EQ(applied.error().kind, NetshFailure::Kind::Refused);
  EXPECT_EQ(netsh.rules, (std::multiset<std::string>{"O"}));

  netsh.refused_adds = {"O"};
  EXPECT_FALSE(apply_isolation(netsh, "O", "I", std::nullopt));
  EXPECT_EQ(netsh.count("add"),
            3u);  // the inbound rule is not tried after a refused outbound one
}

// Answers each run with the next result of its script.
class ScriptedNetsh final : public NetshRunner {
 public:
  explicit ScriptedNetsh(std::vector<NetshResult> script) : script_(std::move(script)) {}
  NetshResult run(const std::vector<std::string>& args) override {
    // The verb is the third argument, after "advfirewall firewall", in deletions and looks alike.
    // It is recorded before the answer is picked, so the number of verbs less one is the index of
    // the current result.
    verbs.push_back(args.at(2));
    // A run beyond the end of the script throws, so a call too many cannot pass unnoticed.
    return script_.at(verbs.size() - 1);
  }
  std::vector<std::string> verbs;

 private:
  std::vector<NetshResult> script_;
};

TEST(IsolationRules, DeletionOutcomes) {
  const NetshResult ok;
  // Refused and denied are of the same kind and differ only in text: the outcome must come from
  // the second run, not from the wording of the first.
  const NetshResult refused = std::unexpected(NetshFailure{NetshFailure::Kind::Refused, "No rules match"});
  const NetshResult denied = std::unexpected(NetshFailure{NetshFailure::Kind::Refused, "access denied"});
  const NetshResult not_run = std::unexpected(NetshFailure{NetshFailure::Kind::NotRun, "netsh arrete"});
  const struct {
    const char* name;
    std::vector<NetshResult> script;
    RuleRemoval outcome;
    std::string error;
    bool netsh_not_run;
    // The verbs prove whether the look took place: after a deletion that did not run there must be
    // none, even though the script holds a second result.
    std::vector<std::string> verbs;
  } cases[] = {
      {"deleted", {ok}, RuleRemoval::Removed, "", false, {"delete"}},
      {"refused, and netsh cannot show it: already gone",
       {refused, refused},
       RuleRemoval::Absent,
       "",
       false,
       {"delete", "show"}},
      {"refused, and netsh still shows it",
       {denied, ok},
       RuleRemoval::Failed,
       "access denied",
       false,
       {"delete", "show"}},
      // A netsh that cannot start fails the look too: that is no rule gone.
      {"netsh did not run", {not_run, not_run}, RuleRemoval::Failed, "netsh arrete", true, {"delete"}},
      {"refused, and the look did not run",
       {denied, not_run},
       RuleRemoval::Failed,
       "access denied",
       true,
       {"delete", "show"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedNetsh netsh(c.script);
    const RuleDeletion deletion = remove_isolation_rule(netsh, "O");
    EXPECT_EQ(deletion.command, "netsh advfirewall firewall delete rule name=O");
    EXPECT_EQ(deletion.outcome, c.outcome);
    EXPECT_EQ(deletion.error, c.error);
    EXPECT_EQ(deletion.netsh_not_run, c.netsh_not_run);
    EXPECT_EQ(netsh.verbs, c.verbs);
  }
}

TEST(CommandLineQuote, TheRuntimeSplitsBackTheSameArguments) {
  // These are the arguments that plain joining would break: blanks, a backslash before the closing
  // quote (which would otherwise escape it and swallow the next argument), quotes inside a word,
  // and an empty argument that must not vanish.
  const std::vector<Args> cases = {
      {"name=Quorvane - isolement (sortant) - a.exe", "dir=out"},
      {"program=C:\\Program Files\\x\\", "trailing"},
      {"a\"b", "\\\"", "back\\\\slash", ""},
      {"tab\there", "line\nend", "plain"},
  };
  for (const Args& args : cases) {
    const std::vector<std::string> split = organs::split_command_line(command_line("C:\\W\\netsh.exe", args));
    ASSERT_FALSE(split.empty());
    EXPECT_EQ(split.front(), "C:\\W\\netsh.exe");
    // The program comes first on the command line, so the arguments to compare start at the second
    // element.
    EXPECT_EQ(Args(split.begin() + 1, split.end()), args);
  }
  EXPECT_EQ(quote_argument("dir=out"), "dir=out");
  // The blank forces quotes, and the final backslash is doubled so that the closing quote still
  // closes.
  EXPECT_EQ(quote_argument("a b\\"), "\"a b\\\\\"");
}

TEST(NetshFailureText, OutputsTrimmedAndJoined) {
  struct Case {
    std::string out, err, text;
  };
  const std::vector<Case> cases = {
      {"\r\nNo rules match the specified criteria.\r\n\r\n", "", "No rules match the specified criteria."},
      {"", "", ""},
      {"  out ", "\terr\n", "out err"},
      {"", " only err ", "only err"},
      {"bad \xFF byte", "", "bad \xEF\xBF\xBD byte"},
  };
  // Blanks inside a text survive and only the ends are trimmed; the byte 0xFF, invalid in UTF-8,
  // comes out as the replacement character.
  for (const Case& c : cases) EXPECT_EQ(netsh_failure_text(c.out, c.err), c.text) << c.out << "|" << c.err;
}

}  // namespace
}  // namespace quorv::responses
