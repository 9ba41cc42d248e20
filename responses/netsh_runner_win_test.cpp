#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "responses/isolation_rules.hpp"
#include "responses/netsh_runner.hpp"
#include "sys/handle.hpp"

namespace quorv::responses {
namespace {

std::string rule_tool_probe() {
  std::string path = QUORV_RULE_TOOL_PROBE;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// The launcher's own bound is tested once, below; the other runs of the probe
// have CTest's time-out as their only bound, however busy the machine.
constexpr std::chrono::milliseconds kLongerThanAnyTest = std::chrono::hours(1);

TEST(NetshLauncher, TheSystemFoldersNetshRuns) {
  // Wine's netsh accepts every command and does nothing: exit code 0, no output.
  const auto netsh = system_netsh();
  EXPECT_TRUE(netsh->run(netsh_rule_args("Quorvane - isolement (sortant) - essai", "out", "C:\\a b\\c.exe")));
  EXPECT_EQ(remove_isolation_rule(*netsh, "Quorvane - isolement (sortant) - essai").outcome, RuleRemoval::Removed);
}

TEST(NetshLauncher, ArgumentsArriveWholeAndAFailureGivesTheOutputs) {
  const std::vector<std::string> args = {"3", "echo", "name=Quorvane - isolement (sortant) - a \"b\".exe",
                                         "program=C:\\P F\\x\\", ""};
  const auto result = netsh_at(rule_tool_probe(), kLongerThanAnyTest)->run(args);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, NetshFailure::Kind::Refused);
  EXPECT_EQ(result.error().text,
            "[name=Quorvane - isolement (sortant) - a \"b\".exe]\r\n[program=C:\\P F\\x\\]\r\n[] done");
}

TEST(NetshLauncher, ExitCodeZeroIsSuccessWhateverItPrinted) {
  EXPECT_TRUE(netsh_at(rule_tool_probe(), kLongerThanAnyTest)->run({"0", "echo", "ok"}));
}

TEST(NetshLauncher, BothPipesAreReadTogether) {
  const auto result = netsh_at(rule_tool_probe(), kLongerThanAnyTest)->run({"2", "flood"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text.size(), 2u * 16 * 64 * 1024 + 1);
  EXPECT_EQ(result.error().text.front(), 'o');
  EXPECT_EQ(result.error().text.back(), 'e');
}

TEST(NetshLauncher, AProgramThatCannotStartIsReported) {
  const auto result = netsh_at("C:\\windows\\system32\\absent-rule-tool.exe")->run({"advfirewall"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, NetshFailure::Kind::NotRun);
  EXPECT_TRUE(result.error().text.starts_with("netsh introuvable ou refuse : ")) << result.error().text;
  EXPECT_NE(result.error().text.find("(code 2)"), std::string::npos) << result.error().text;
}

TEST(NetshLauncher, ANetshThatHangsIsEndedAfterItsBound) {
  using namespace std::chrono_literals;
  const auto started = std::chrono::steady_clock::now();
  const auto result = netsh_at(rule_tool_probe(), 500ms)->run({"0", "hang"});
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, NetshFailure::Kind::NotRun);
  EXPECT_EQ(result.error().text, netsh_overrun_failure(500ms));
  EXPECT_GE(took, 500ms);
  // Far below the hour the probe would hang, however busy the machine.
  EXPECT_LT(took, 60s);
}

// The tool inherits its pipes and nothing else: under Wine a console host left
// behind by a tool ended while starting keeps what the tool inherited, and an
// output of the guard's (or of a test's runner) held there would never close.
TEST(NetshLauncher, TheToolInheritsOnlyItsOwnPipes) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const sys::Handle mine(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  ASSERT_TRUE(mine);
  const auto value = std::to_string(reinterpret_cast<std::uintptr_t>(mine.get()));
  EXPECT_TRUE(netsh_at(rule_tool_probe(), kLongerThanAnyTest)->run({"0", "holds", value}));
}

// A tool that leaves a program of its own holding the pipes (under Wine the
// desktop's process does so with the standard error of whoever started it) has
// still ended: the run ends with it.
TEST(NetshLauncher, AProgramLeftHoldingThePipesDoesNotHoldTheRun) {
  auto netsh = netsh_at(rule_tool_probe(), kLongerThanAnyTest);
  const auto result = netsh->run({"3", "linger"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, NetshFailure::Kind::Refused);
  const DWORD lingering = std::stoul(result.error().text);
  sys::Handle left(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, lingering));
  ASSERT_TRUE(left) << "the probe's copy should still be running";
  EXPECT_EQ(WaitForSingleObject(left.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  TerminateProcess(left.get(), 0);
}

}  // namespace
}  // namespace quorv::responses
