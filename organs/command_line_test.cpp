/*
 * Tests the way from a raw command line to a judged process. Two tables pin the splitting and the
 * flags on their own. FixtureTable then feeds fixed rows to next_process_view, first to check the
 * fields of each view, and last to pass the views on to process_clues and compare codes and
 * regime.
 */
#include "organs/command_line.hpp"

#include <gtest/gtest.h>

#include "organs/process_clues.hpp"
#include "organs/process_view.hpp"

namespace quorv::organs {
namespace {

using Args = std::vector<std::string>;

TEST(SplitCommandLine, TheRulesOfAWindowsProgramsArguments) {
  struct Case {
    std::string_view line;
    Args expected;
  };
  // C++ escapes double what is seen: the even-count row has two backslashes before the quote,
  // which give one backslash and a closing quote. In the doubled-quote row the last three quotes
  // are one literal quote and the closing one.
  const std::vector<Case> cases = {
      {"", {}},
      {"   ", {}},
      {"cmd.exe /c dir", {"cmd.exe", "/c", "dir"}},
      {"\"C:\\Program Files\\App\\app.exe\" -x", {"C:\\Program Files\\App\\app.exe", "-x"}},
      {"C:\\a\\b.exe\t  one   two", {"C:\\a\\b.exe", "one", "two"}},
      {"p \"a b\" c", {"p", "a b", "c"}},
      {"p a\\\\b", {"p", "a\\\\b"}},                  // backslashes without a quote stay
      {"p a\\\"b", {"p", "a\"b"}},                    // odd count: a literal quote
      {"p \"a\\\\\" b", {"p", "a\\", "b"}},           // even count: half of them, then the quote closes
      {"p \"say \"\"hi\"\"\"", {"p", "say \"hi\""}},  // doubled quote inside quotes
      {"p \"\"", {"p", ""}},
      {"\"C:\\dir\\\" x", {"C:\\dir\\", "x"}},  // the program name knows no escapes
  };
  for (const Case& c : cases) EXPECT_EQ(split_command_line(c.line), c.expected) << c.line;
}

TEST(CommandLineFlags, FlagTable) {
  struct Case {
    std::string_view line;
    CommandLineFlags expected;
  };
  // The arguments follow the field order of CommandLineFlags, which is filled by position.
  const auto flags = [](bool e, bool h, bool p, bool r, bool t) { return CommandLineFlags{e, h, p, r, t}; };
  // -ExecutionPolicy is 16 characters and starts with -e, but has no nc, so its row expects only
  // the policy flag. Recovery phrases are matched on the joined line, so delete and shadows may be
  // two arguments.
  const std::vector<Case> cases = {
      {"powershell -enc SQBFAFgA", flags(1, 0, 0, 0, 0)},
      {"powershell -ec SQBFAFgA", flags(0, 0, 0, 0, 0)},
      {"powershell -EncodedCommand SQB", flags(1, 0, 0, 0, 0)},
      {"powershell -encodedcommandxyz x", flags(0, 0, 0, 0, 0)},  // 18 bytes
      {"powershell /EncodedCommand SQB", flags(1, 0, 0, 0, 0)},
      {"powershell -w hidden -ep bypass invoke-webrequest x", flags(0, 1, 1, 1, 0)},
      {"powershell -ExecutionPolicy Unrestricted", flags(0, 0, 1, 0, 0)},
      {"powershell iwr x", flags(0, 0, 0, 0, 0)},  // the blank belongs to the word
      {"powershell \"iwr http://x/a\"", flags(0, 0, 0, 1, 0)},
      {"curl https://example.org/a", flags(0, 0, 0, 1, 0)},
      {"x \"(New-Object Net.WebClient).DownloadString('u')\"", flags(0, 0, 0, 1, 0)},
      {"vssadmin delete shadows /all", flags(0, 0, 0, 0, 1)},
      {"vssadmin Delete Shadows", flags(0, 0, 0, 0, 1)},
      {"bcdedit /set {default} recoveryenabled No", flags(0, 0, 0, 0, 1)},
      {"wmic shadowcopy delete", flags(0, 0, 0, 0, 1)},
      {"notepad.exe C:\\notes.txt", flags(0, 0, 0, 0, 0)},
      {"", flags(0, 0, 0, 0, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(command_line_flags_of(c.line), c.expected) << c.line;
}

// Hands out its rows once, in order, and then none at each further call, which is how the reading
// loop ends.
class FixtureTable : public ProcessTable {
 public:
  explicit FixtureTable(std::vector<ProcessTableEntry> rows) : rows_(std::move(rows)) {}
  std::optional<ProcessTableEntry> next() override {
    if (at_ == rows_.size()) return std::nullopt;
    return rows_[at_++];
  }

 private:
  std::vector<ProcessTableEntry> rows_;
  std::size_t at_ = 0;
};

TEST(ProcessViews, ViewsInTableOrderWithTheirFlags) {
  FixtureTable table({
      {.name = "System", .pid = 4},
      {.name = "PowerShell.exe",
       .exe = "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe",
       .parent = 900,
       .memory = 52428800,
       .pid = 1200,
       .cpu_percent = 50.0f,
       .command_line = "\"powershell.exe\" -NoP -W Hidden -Enc SQBFAFgA"},
  });
  // A processor count of 0 must still give a view.
  const auto first = next_process_view(table, 0);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->name, "System");
  EXPECT_EQ(first->has_parent, 0u);
  EXPECT_EQ(first->flags, CommandLineFlags{});

  const auto second = next_process_view(table, 4);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->name, "PowerShell.exe");
  EXPECT_EQ(second->has_parent, 1u);
  EXPECT_EQ(second->parent, 900u);
  // 50 percent over 4 processors is 12.5.
  EXPECT_FLOAT_EQ(second->cpu, 12.5f) << "divided by the processors";
  // -W Hidden sets hidden and -Enc sets encoded_command; -NoP sets nothing.
  EXPECT_EQ(second->flags, (CommandLineFlags{true, true, false, false, false}));
  EXPECT_FALSE(next_process_view(table, 4).has_value());
}

TEST(ProcessViews, FromTheTableToTheRegime) {
  FixtureTable table({
      {.name = "winword.exe", .pid = 50},
      {.name = "PowerShell.exe", .parent = 50, .pid = 60, .command_line = "powershell -nop -w hidden -enc SQBFAFgA"},
      {.name = "vssadmin.exe", .parent = 70, .pid = 80, .command_line = "vssadmin.exe delete shadows /all /quiet"},
      {.name = "notepad.exe", .parent = 70, .pid = 90, .command_line = "notepad.exe C:\\notes.txt"},
  });
  // All rows are read before any is judged, so a parent is found by pid wherever it stands in the
  // table.
  std::map<std::uint32_t, std::string> names;
  std::vector<ProcessView> views;
  while (auto view = next_process_view(table, 1)) {
    names[view->pid] = view->name;
    views.push_back(*view);
  }
  const PresenceRecord away{.idle_ms = 600000};
  std::map<std::string, std::pair<std::vector<std::uint8_t>, Regime>> judged;
  for (const ProcessView& view : views) {
    // winword.exe has no parent and is not judged; it only lends its name as the parent of pid 60.
    if (!view.has_parent) continue;
    const auto parent = names.find(view.parent);
    // A parent absent from the table, such as 70, goes in as no name rather than an empty one.
    const ProcessClueInput input{.parent_name = parent == names.end() ? std::nullopt : std::optional(parent->second),
                                 .name = view.name,
                                 .pid = view.pid,
                                 .elevation = 1,
                                 .flags = view.flags,
                                 .familiar = view.name == "notepad.exe"};
    const ProcessClueResult result = process_clues(input, away);
    judged[view.name] = {result.codes, result.regime};
  }
  using Codes = std::vector<std::uint8_t>;
  // Codes are compared in order as well as by value. A process that was never judged would get an
  // empty entry here and fail.
  EXPECT_EQ(judged["PowerShell.exe"].first, (Codes{4, 1, 2, 3, 0, 7}));
  EXPECT_EQ(judged["PowerShell.exe"].second, Regime::unusual);
  EXPECT_EQ(judged["vssadmin.exe"].first, (Codes{10, 2, 0, 7}));
  EXPECT_EQ(judged["vssadmin.exe"].second, Regime::unusual);
  // notepad.exe has the same missing parent, elevation and presence as vssadmin.exe; it differs in
  // its familiar mark and in a command line without flags.
  EXPECT_EQ(judged["notepad.exe"].first, (Codes{2, 7}));
  EXPECT_EQ(judged["notepad.exe"].second, Regime::habitual) << "0.38, one code besides user_absent";
}

}  // namespace
}  // namespace quorv::organs
