// The guard's pipe served for real: the guard in console mode in a folder of
// its own, with a test client beside it named as the console, and the same
// client from elsewhere as an unknown program.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <aclapi.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "canal/pipe.hpp"
#include "canal/pipe_name.hpp"
#include "sys/handle.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/sandbox.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/support/standard_user.hpp"
#include "tests/support/wait.hpp"

namespace quorv {
namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

std::string repeat(const std::string& text, std::size_t n, const std::string& separator = "") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += (i ? separator : "") + text;
  return out;
}

class ChannelServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (testing::unsandboxed_user_folder()) return;  // SetUp says why; the guard would plant traps
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::filesystem::path(temp) / ("quorv-canal-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(folder_ / "appdata");
    const auto guard = folder_ / "quorv-guard.exe";
    std::filesystem::copy_file(testing::program_from_env("QUORV_GUARD_EXE"), guard,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(unknown_client(), folder_ / "Quorvane.exe",
                               std::filesystem::copy_options::overwrite_existing);
    guard_ = new testing::RunningProgram(guard.string(), {}, {{"APPDATA", (folder_ / "appdata").string()}});
    ready_ = guard_->wait_for_output("le substrat veille");
  }
  static void TearDownTestSuite() {
    delete guard_;
    guard_ = nullptr;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  void SetUp() override {
    QUORV_ASSERT_SANDBOXED();
    ASSERT_TRUE(ready_) << guard_->output();
  }

  static std::string unknown_client() { return testing::program_from_env("QUORV_CHANNEL_CLIENT"); }
  static std::string console_client() { return (folder_ / "Quorvane.exe").string(); }

  static std::vector<std::string> exchange(const std::string& client, const std::vector<std::string>& args) {
    const auto result = testing::run_program(client, args);
    return lines(result.out);
  }

  static inline std::filesystem::path folder_;
  static inline testing::RunningProgram* guard_ = nullptr;
  static inline bool ready_ = false;
};

TEST_F(ChannelServer, TheConsoleIsAnsweredWithinTheLimits) {
  const std::string ids200 = repeat("1", 200, ",");
  auto replies = exchange(
      console_client(),
      {
          "\"Frame\"",
          "{\"Version\":null}",
          "{\"Answer\":{\"pid\":7,\"mine\":true,\"remember\":true,\"mot_de_passe\":\"" + std::string(512, 'p') + "\"}}",
          "{\"Answer\":{\"pid\":7,\"mine\":true,\"remember\":true,\"mot_de_passe\":\"" + std::string(513, 'p') + "\"}}",
          "{\"Temoin\":{\"jours\":30}}",
          "{\"Temoin\":[31]}",
          "{\"Clip\":{\"clues\":[0,1,2],\"writes\":1}}",
          "{\"Clip\":{\"clues\":[0,1,2,0],\"writes\":1}}",
          "{\"Presence\":{\"windows\":[" + ids200 + "]}}",
          "{\"Presence\":{\"windows\":[" + ids200 + ",1]}}",
          "@repeat:64:{\"Answer\":[8,false,false]}",
          "\"Ping\"",
      });
  const std::vector<std::string> expected = {
      "{\"Frame\":null}", "{\"Text\":\"1.0.5\"}", "\"Deposited\"", "\"Denied\"",    "\"Deposited\"",
      "\"Denied\"",       "\"Deposited\"",        "\"Denied\"",    "\"Deposited\"", "\"Denied\""};
  ASSERT_EQ(replies.size(), expected.size() + 64 + 1) << guard_->output();
  // This is the guard's first connection: nothing is published before it. A running
  // substrate may publish on the first tick after it, so a snapshot is also a fair answer.
  if (replies[0].starts_with("{\"Frame\":\"{")) replies[0] = expected[0];
  EXPECT_EQ(std::vector<std::string>(replies.begin(), replies.begin() + expected.size()), expected);
  // The 65th pending answer is dropped and still acknowledged.
  for (std::size_t i = expected.size(); i < replies.size(); ++i) EXPECT_EQ(replies[i], "\"Deposited\"") << i;
}

TEST_F(ChannelServer, ABadFrameEndsTheConnectionAndTheNextClientIsServed) {
  EXPECT_EQ(exchange(console_client(), {"\"Ping\"", "{\"Temoin\":", "\"Ping\""}),
            (std::vector<std::string>{"\"Deposited\"", "<closed>"}));
  EXPECT_EQ(exchange(console_client(), {"\"Ping\"", "@length:4194305"}),
            (std::vector<std::string>{"\"Deposited\"", "<closed>"}));
  EXPECT_EQ(exchange(console_client(), {"\"Ping\""}), std::vector<std::string>{"\"Deposited\""});
}

TEST_F(ChannelServer, AnUnknownProgramReadsNothingAndChangesNothing) {
  const struct {
    std::string request;
    std::string reply;
  } cases[] = {
      {"\"Version\"", "{\"Text\":\"1.0.5\"}"}, {"\"Frame\"", "\"Denied\""},   {"\"Arret\"", "\"Denied\""},
      {"{\"Temoin\":[1]}", "\"Denied\""},      {"\"Ping\"", "\"Deposited\""},
  };
  // One exchange a visit: the connection ends before the second request is answered.
  for (const auto& c : cases)
    EXPECT_EQ(exchange(unknown_client(), {c.request, "\"Ping\""}), (std::vector<std::string>{c.reply, "<closed>"}));
  // One that stops inside a frame is let go too.
  EXPECT_EQ(exchange(unknown_client(), {"@length:10"}), std::vector<std::string>{"<closed>"});
  // Had the stop been taken, nothing would answer any more.
  EXPECT_EQ(exchange(console_client(), {"\"Ping\""}), std::vector<std::string>{"\"Deposited\""});
}

TEST_F(ChannelServer, AProgramPingingOnceASecondCannotKeepTheConsoleAway) {
  // Pings a second apart, for as long as the test runs: a pipe the pinger
  // could keep would let the console in only once it has done.
  testing::RunningProgram pinger(unknown_client(), {"@ping-every:1000:1000000"});
  ASSERT_TRUE(pinger.wait_for_output("first answer")) << pinger.output();
  for (int attempt = 0; attempt < 4; ++attempt) {
    const auto replies = exchange(console_client(), {"--time-connect", "\"Ping\""});
    ASSERT_EQ(replies.size(), 2u) << ::testing::PrintToString(replies);
    EXPECT_EQ(replies[1], "\"Deposited\"");
    // Served while the pinger still comes back, however slow the machine.
    EXPECT_TRUE(pinger.running()) << replies[0] << "\n" << pinger.output();
    // Each attempt at another moment of the pinger's second.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
  }
}

TEST_F(ChannelServer, ASilentUnknownProgramCannotHoldThePipe) {
  // The silent program connects, then waits for a reply to nothing it asked.
  testing::RunningProgram silent(unknown_client(), {"--time-connect", "@read"});
  ASSERT_TRUE(silent.wait_for_output("connected after")) << silent.output();
  EXPECT_EQ(exchange(console_client(), {"--no-retry", "\"Ping\""}), std::vector<std::string>{"\"Deposited\""})
      << "the console is served on another instance of the pipe";
  // The guard ends the silent program's connection: its read ends with it.
  EXPECT_EQ(silent.wait_for_exit(), 0u) << silent.output();
  EXPECT_EQ(lines(silent.output()).back(), "<closed>") << silent.output();
}

TEST_F(ChannelServer, AConsoleLinksWhileFourUnknownProgramsReconnectInALoop) {
  std::vector<std::unique_ptr<testing::RunningProgram>> flood;
  for (int i = 0; i < 4; ++i)
    flood.push_back(
        std::make_unique<testing::RunningProgram>(unknown_client(), std::vector<std::string>{"@ping-every:0:1000000"}));
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The client gives up after 3 s of a busy pipe.
    const auto replies = exchange(console_client(), {"--time-connect", "\"Ping\""});
    ASSERT_EQ(replies.size(), 2u) << ::testing::PrintToString(replies);
    EXPECT_EQ(replies[1], "\"Deposited\"");
  }
  for (const auto& flooder : flood) EXPECT_TRUE(flooder->running()) << "the flood went on throughout";
}

// While the console's visit lasts, another console or a probe is told at once
// that the pipe is busy, whatever it asks, and nothing more. The console talks
// five times a second, as the real one does, so its visit lasts.
TEST_F(ChannelServer, WhileTheConsoleIsConnectedOthersAreToldThePipeIsBusyAtOnce) {
  testing::RunningProgram console(console_client(), {"@ping-every:200:300"});
  ASSERT_TRUE(console.wait_for_output("first answer")) << console.output();

  EXPECT_EQ(exchange(console_client(), {"--no-retry", "\"Frame\"", "\"Ping\""}),
            (std::vector<std::string>{"\"Busy\"", "<closed>"}));
  EXPECT_EQ(exchange(console_client(), {"--no-retry", "\"Arret\""}), std::vector<std::string>{"\"Busy\""});
  // Eight probes at once: each says so and ends well.
  const auto guard = (folder_ / "quorv-guard.exe").string();
  std::vector<std::unique_ptr<testing::RunningProgram>> probes;
  for (int i = 0; i < 8; ++i)
    probes.push_back(std::make_unique<testing::RunningProgram>(
        guard, std::vector<std::string>{"--sonde"},
        std::map<std::string, std::string>{{"QUORV_WINE_GUARD_ANY_ACCOUNT", "1"}}));
  for (const auto& probe : probes) {
    EXPECT_EQ(probe->wait_for_exit(), 0u) << probe->output();
    const auto printed = lines(probe->output());
    ASSERT_GE(printed.size(), 2u) << probe->output();
    EXPECT_EQ(printed[1], "substrat: en marche, canal occupe") << probe->output();
  }
  EXPECT_TRUE(console.running()) << "all of that while the console's visit lasted";
}

// The running pipe's own access list, as Windows would apply it to a standard
// user: talking is allowed, serving the pipe's name beside the guard is not.
TEST_F(ChannelServer, AStandardUserMayTalkOnThePipeButNotServeIt) {
  auto pipe = canal::connect_pipe_client(canal::pipe_name());
  ASSERT_TRUE(pipe.has_value());
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR read = nullptr;
  ASSERT_EQ(
      GetSecurityInfo(pipe->handle.get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                      &owner, nullptr, &dacl, nullptr, &read),
      static_cast<DWORD>(ERROR_SUCCESS));
  canal::close_pipe(std::move(*pipe));
  // AccessCheck wants a group too; the pipe's owner stands in.
  SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorOwner(&descriptor, owner, FALSE);
  SetSecurityDescriptorGroup(&descriptor, owner, FALSE);
  SetSecurityDescriptorDacl(&descriptor, TRUE, dacl, FALSE);
  HANDLE impersonation = nullptr;
  ASSERT_TRUE(DuplicateToken(testing::standard_user_token().get(), SecurityImpersonation, &impersonation));
  const sys::Handle standard_user(impersonation);
  const auto may = [&](ACCESS_MASK wanted) {
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    PRIVILEGE_SET privileges{};
    DWORD privileges_size = sizeof privileges;
    ACCESS_MASK granted = 0;
    BOOL status = FALSE;
    EXPECT_TRUE(AccessCheck(&descriptor, standard_user.get(), wanted, &mapping, &privileges, &privileges_size, &granted,
                            &status))
        << GetLastError();
    return status == TRUE;
  };
  EXPECT_TRUE(may(canal::kPipeClientAccess));
  EXPECT_FALSE(may(FILE_CREATE_PIPE_INSTANCE));
  LocalFree(read);
}

// The pipe's idle instances wake for nothing but a client or the alarm of
// the held-back counts: the unknown callers held back in a minute still
// reach the journal when the minute ends, with no caller left to bring them.
TEST(ChannelServerHeldBack, UnknownCallersHeldBackAreJournalledWhenTheirMinuteEndsInSilence) {
  QUORV_ASSERT_SANDBOXED();  // the guard plants canaries and decoys
  const testing::ScratchFolder root(testing::temp_folder_named("quorv-canal-retenus"));
  std::filesystem::create_directories(root / "appdata");
  std::filesystem::create_directories(root / "programdata");
  const auto journal_file = root / "programdata" / "Quorvane" / "journal" / "journal.jsonl";
  const std::string client = testing::program_from_env("QUORV_CHANNEL_CLIENT");
  {
    testing::RunningProgram guard(
        testing::program_from_env("QUORV_GUARD_EXE"), {},
        {{"APPDATA", (root / "appdata").string()}, {"ProgramData", (root / "programdata").string()}});
    ASSERT_TRUE(guard.wait_for_output("le substrat veille")) << guard.output();
    // The first is journalled at once, the two after it held back for the minute.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lines(testing::run_program(client, {"\"Ping\""}).out).at(0), "\"Deposited\"");
    testing::wait_until(
        "the held-back count in the journal",
        [&] {
          std::ifstream in(journal_file, std::ios::binary);
          for (std::string line; std::getline(in, line);)
            if (line.find("event.channel_unknown_caller") != std::string::npos &&
                line.find("2 fois depuis le dernier signalement") != std::string::npos)
              return true;
          return false;
        },
        std::chrono::milliseconds(500));
  }
}

}  // namespace
}  // namespace quorv
