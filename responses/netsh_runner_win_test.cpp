#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "responses/isolation_rules.hpp"
#include "responses/netsh_runner.hpp"

namespace quorv::responses {
namespace {

std::string rule_tool_probe() {
  std::string path = QUORV_RULE_TOOL_PROBE;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

TEST(NetshLauncher, TheSystemFoldersNetshRuns) {
  // Wine's netsh accepts every command and does nothing: exit code 0, no output.
  const auto netsh = system_netsh();
  EXPECT_TRUE(netsh->run(netsh_rule_args("Quorvane - isolement (sortant) - essai", "out", "C:\\a b\\c.exe")));
  EXPECT_EQ(remove_isolation_rule(*netsh, "Quorvane - isolement (sortant) - essai").outcome, RuleRemoval::Removed);
}

TEST(NetshLauncher, ArgumentsArriveWholeAndAFailureGivesTheOutputs) {
  const std::vector<std::string> args = {"3", "echo", "name=Quorvane - isolement (sortant) - a \"b\".exe",
                                         "program=C:\\P F\\x\\", ""};
  const auto result = netsh_at(rule_tool_probe())->run(args);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "[name=Quorvane - isolement (sortant) - a \"b\".exe]\r\n[program=C:\\P F\\x\\]\r\n[] done");
}

TEST(NetshLauncher, ExitCodeZeroIsSuccessWhateverItPrinted) {
  EXPECT_TRUE(netsh_at(rule_tool_probe())->run({"0", "echo", "ok"}));
}

TEST(NetshLauncher, BothPipesAreReadTogether) {
  const auto result = netsh_at(rule_tool_probe())->run({"2", "flood"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().size(), 2u * 16 * 64 * 1024 + 1);
  EXPECT_EQ(result.error().front(), 'o');
  EXPECT_EQ(result.error().back(), 'e');
}

TEST(NetshLauncher, AProgramThatCannotStartIsReported) {
  const auto result = netsh_at("C:\\windows\\system32\\absent-rule-tool.exe")->run({"advfirewall"});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("netsh introuvable ou refuse : ")) << result.error();
  EXPECT_NE(result.error().find("(code 2)"), std::string::npos) << result.error();
}

}  // namespace
}  // namespace quorv::responses
