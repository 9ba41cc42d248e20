// The page's view of guard control and of the start at logon, over plain data.
#include "app/quorv-app/shell/guard_control.hpp"

#include <gtest/gtest.h>

namespace quorv::app {
namespace {

using R = ElevatedRunResult;
using Op = GuardOperation;

// Three operations times six results, the missing run included, make the eighteen rows. A new
// result or operation needs its rows here, as the table is written out by hand and nothing checks
// that it is complete.
TEST(GuardOutcome, EveryCaseOfEveryOperation) {
  struct Case {
    Op op;
    std::optional<R> run;
    bool ok;
    std::string key;
  } cases[] = {
      {Op::Install, std::nullopt, false, "guard.mount.missing"},
      {Op::Pause, std::nullopt, false, "guard.mount.missing"},
      {Op::Resume, std::nullopt, false, "guard.mount.missing"},
      {Op::Install, R::Succeeded, true, "guard.mount.done"},
      {Op::Pause, R::Succeeded, true, "guard.pause.done"},
      {Op::Resume, R::Succeeded, true, "guard.resume.done"},
      {Op::Install, R::Failed, false, "guard.mount.refused"},
      {Op::Pause, R::Failed, false, "guard.pause.refused"},
      {Op::Resume, R::Failed, false, "guard.resume.refused"},
      {Op::Install, R::Refused, false, "guard.elevation.refused"},
      {Op::Pause, R::Refused, false, "guard.elevation.refused"},
      {Op::Resume, R::Refused, false, "guard.elevation.refused"},
      {Op::Install, R::Error, false, "guard.mount.refused"},
      {Op::Pause, R::Error, false, "guard.pause.refused"},
      {Op::Resume, R::Error, false, "guard.resume.refused"},
      // A guard of another signer is never started, so no prompt was declined.
      {Op::Install, R::Untrusted, false, "guard.mount.refused"},
      {Op::Pause, R::Untrusted, false, "guard.pause.refused"},
      {Op::Resume, R::Untrusted, false, "guard.resume.refused"},
  };
  for (const Case& c : cases) {
    const CommandOutcome outcome = guard_outcome(c.op, c.run);
    // The key is printed on failure because a bare true or false would not tell which row broke.
    EXPECT_EQ(outcome.ok, c.ok) << c.key;
    EXPECT_EQ(outcome.key, c.key);
    EXPECT_EQ(outcome.detail, "");
  }
  EXPECT_EQ(guard_option(Op::Install), "--installe");
  EXPECT_EQ(guard_option(Op::Pause), "--suspend");
  EXPECT_EQ(guard_option(Op::Resume), "--reprend");
}

TEST(GuardOutcome, ReachesThePageWithItsMembersInOrder) {
  nlohmann::ordered_json answered;
  // The callback writes into a local variable that is read right after respond_outcome, so the
  // answer must arrive before that call returns.
  CommandCall call("monter_substrat", nlohmann::json::object(), [&](CommandResult r) { answered = r.value(); });
  respond_outcome(call, {true, "guard.mount.done", ""});
  // Compared as text, since comparing parsed objects would not show the members' order as the page
  // receives it.
  EXPECT_EQ(answered.dump(), R"({"ok":true,"key":"guard.mount.done","detail":""})");
}

TEST(ToastText, EscapesEachSpecialCharacterOnce) {
  EXPECT_EQ(escape_toast_xml("a<b & 'c'"), "a&lt;b &amp; &apos;c&apos;");
  // Text that already looks like an entity is still plain text: its ampersand is escaped once
  // more, and the page of the notification shows it as typed.
  EXPECT_EQ(escape_toast_xml("&amp;"), "&amp;amp;");
  // The accented letter is several bytes in UTF-8, none of them equal to a special character, so
  // it passes through unchanged.
  EXPECT_EQ(escape_toast_xml("\"é>\""), "&quot;é&gt;&quot;");
  EXPECT_EQ(escape_toast_xml(""), "");
}

TEST(AutostartValue, MatchesOnlyThisConsoleExactly) {
  const std::filesystem::path console = "C:/Apps/Quorvane.exe";
  const std::string line = autostart_command_line(console);
  EXPECT_EQ(line, "\"C:/Apps/Quorvane.exe\" --en-icone");
  // Widening unit by unit is correct only because this path is pure ASCII.
  const std::u16string stored(line.begin(), line.end());
  EXPECT_TRUE(autostart_matches(stored, console));
  EXPECT_TRUE(autostart_matches(stored + u'\0', console));
  EXPECT_TRUE(autostart_matches(stored + std::u16string(3, u'\0'), console));
  // Only NUL units are dropped from the end; a trailing space makes it another command line.
  EXPECT_FALSE(autostart_matches(stored + u' ', console));
  // Differs by the case of one letter: the comparison is exact, although Windows paths usually
  // ignore case.
  EXPECT_FALSE(autostart_matches(u"\"C:/Apps/quorvane.exe\" --en-icone", console));
  EXPECT_FALSE(autostart_matches(u"\"C:/Other/Quorvane.exe\" --en-icone", console));
  EXPECT_FALSE(autostart_matches(u"", console));
}

}  // namespace
}  // namespace quorv::app
