// Which programs the pass trusts, over whole rounds: a program sweeping through
// the user's files is a trusted reference only when its file is what its
// verified signer says, and a Windows program only with Microsoft's signature.
#include <gtest/gtest.h>

#include <algorithm>

#include "perception/fake_perception.hpp"
#include "perception/file_bursts.hpp"
#include "perception/started_programs.hpp"
#include "substrate/state/journal_state.hpp"

namespace quorv::substrate {
namespace {

struct TrustRounds : PerceptionFixture {
  void run(std::uint32_t pid, const std::string& name, const std::string& exe) {
    system->rows = {row(4, "System", std::nullopt), row(pid, name)};
    system->rows.back().exe = exe;
  }
  // 500 documents in 20 folders, each opened twice: strong enough to be asked about.
  void sweep(std::uint32_t pid) {
    for (int time = 0; time < 2; ++time)
      for (int f = 0; f < 500; ++f)
        feed_file_event(state, "C:\\Users\\u\\D" + std::to_string(f % 20) + "\\doc" + std::to_string(f) + ".docx", pid,
                        false, mesh.tick);
  }
  bool node(std::string_view label) const {
    return std::ranges::any_of(mesh.nodes,
                               [&](const MeshNode& n) { return n.label == label && !(n.flags & kFlagFree); });
  }
  // The trusted family the burst event names, or "" when there is none.
  std::string trusted_family() const {
    const auto burst = std::ranges::find(state.round_events, "event.burst_spread_only", &canal::InboxEvent::key);
    if (burst == state.round_events.end()) return "(no burst event)";
    const auto step = std::ranges::find(burst->trace, "trace.trusted_reference", &canal::TraceStep::key);
    return step == burst->trace.end() ? "" : step->value;
  }
};

TEST(ProgramTrust, AWindowsProgramNeedsItsFolderAndMicrosoftsSignature) {
  struct Case {
    const char* what;
    const char* name;
    const char* exe;
    std::optional<std::string> signer;
    const char* family;  // "" : not trusted, asked about
  };
  const Case cases[] = {
      {"unsigned in a system subfolder users can write", "drop.exe", R"(C:\Windows\System32\Tasks\drop.exe)",
       std::nullopt, ""},
      {"signed by another in a system folder", "svchost.exe", R"(C:\Windows\System32\svchost.exe)", "Evil Ltd", ""},
      {"unsigned in the user's folder", "drop.exe", R"(C:\Users\u\drop.exe)", std::nullopt, ""},
      {"Microsoft's, in its folder", "svchost.exe", R"(C:\Windows\System32\svchost.exe)", "Microsoft Windows",
       "windows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrustRounds f;
    f.run(40, c.name, c.exe);
    if (c.signer) f.system->signers[c.exe] = *c.signer;
    f.pass();
    f.sweep(40);
    f.pass();
    EXPECT_EQ(f.trusted_family(), c.family);
    EXPECT_EQ(!f.state.round.pending_bursts.empty(), std::string_view(c.family).empty());
  }
}

// A known program's sweep in the round it is first met waits for its file's
// reading: judged with its signer one round later, it is the trusted reference
// its signer makes it. A program whose file is never read is judged unsigned
// once the wait is over, and the journal says so.
TEST(ProgramTrust, ASweepInTheFirstRoundIsJudgedWithTheSignerItsReadingFinds) {
  const std::string exe = R"(C:\Users\u\AppData\Local\Microsoft\OneDrive\OneDrive.exe)";
  TrustRounds f;
  f.system->signers[exe] = "Microsoft Corporation";
  f.run(40, "OneDrive.exe", exe);
  f.sweep(40);
  f.pass();
  EXPECT_EQ(f.trusted_family(), "(no burst event)");
  EXPECT_TRUE(f.state.round.pending_bursts.empty());
  EXPECT_TRUE(f.node("rafale OneDrive.exe")) << "its nodes are laid when it is seen";
  EXPECT_FALSE(f.node("editeur.OneDrive.exe")) << "not before its signer";
  f.pass();
  EXPECT_EQ(f.trusted_family(), "sync");
  EXPECT_TRUE(f.state.round.pending_bursts.empty());
  EXPECT_TRUE(f.node("editeur.OneDrive.exe"));

  TrustRounds unread;
  unread.system->signers[exe] = "Microsoft Corporation";
  unread.system->publisher_still_reading = true;
  unread.run(40, "OneDrive.exe", exe);
  unread.sweep(40);
  int rounds = 0;
  for (; rounds < 20 && unread.trusted_family() != ""; ++rounds) unread.pass();
  EXPECT_EQ(rounds, static_cast<int>(kUrgentSignerWaitRounds) + 1);
  ASSERT_EQ(unread.state.round.pending_bursts.size(), 1u);
  const auto burst = std::ranges::find(unread.state.round_events, "event.burst_spread_only", &canal::InboxEvent::key);
  EXPECT_TRUE(burst->message.ends_with(kSignerUnread)) << burst->message;
  // The journal and the page carry it as a step of the entry.
  const journal::Entree entry = make_entree(*burst, 0, "s", "t", 0);
  EXPECT_TRUE(std::ranges::any_of(entry.trace, [](const journal::Etape& step) {
    return step.key == "trace.signer_unread" && step.value == "OneDrive.exe";
  }));
  EXPECT_EQ(unread.state.round.pending_bursts.front().trace.back().key, "trace.signer_unread");
}

// A suspect that a signature might excuse, whose file is never read, is
// reported once the wait is over; its journal entry says it was taken as
// unsigned.
TEST(ProgramTrust, ASuspectReportedPastItsWaitSaysItsSignerWasNotRead) {
  PerceptionFixture f;
  f.system->rows = {row(10, "explorer.exe")};
  f.pass();
  f.system->publisher_still_reading = true;
  f.system->rows.push_back(row(12, "s2.exe", 10));
  f.state.tables.drapeaux_modules[12] = {true, true};
  const auto reported = [&] {
    return std::ranges::find(f.state.round_events, "event.unusual_regime", &canal::InboxEvent::key);
  };
  std::uint64_t rounds = 0;
  for (; rounds < 2 * kSuspectWaitRounds && reported() == f.state.round_events.end(); ++rounds) f.pass();
  EXPECT_GE(rounds, kSuspectWaitRounds);
  ASSERT_NE(reported(), f.state.round_events.end());
  const canal::InboxEvent& suspect = *reported();
  EXPECT_TRUE(suspect.message.ends_with(kSignerUnread)) << suspect.message;
  const journal::Entree entry = make_entree(suspect, 0, "s", "t", 0);
  ASSERT_FALSE(entry.trace.empty());
  EXPECT_EQ(entry.trace.back().key, "trace.signer_unread");
  EXPECT_EQ(entry.trace.back().value, "s2.exe");
}

// A program that renames the user's documents and ends a round later, before
// its file's reading is stored, is judged with the facts it was seen with: its
// substitution is laid at once, and it becomes the question once it is read,
// a question about no process: its pid may name another one.
TEST(ProgramTrust, ASweepWhoseProcessEndsDuringTheWaitKeepsWhatItWasSeenWith) {
  const std::string exe = R"(C:\Users\u\Downloads\enc.exe)";
  TrustRounds f;
  f.run(40, "enc.exe", exe);
  for (int i = 0; i < 200; ++i) {
    const std::string doc = "C:\\Users\\u\\D" + std::to_string(i % 10) + "\\doc" + std::to_string(i) + ".docx";
    feed_file_event(f.state, doc, 40, false, f.mesh.tick);
    feed_file_event(f.state, doc + ".locked", 40, true, f.mesh.tick);
  }
  f.pass();
  EXPECT_TRUE(f.node("substitution .locked"));
  EXPECT_EQ(f.trusted_family(), "(no burst event)");
  EXPECT_TRUE(f.state.round.pending_bursts.empty());

  f.system->rows.pop_back();
  f.pass();
  EXPECT_EQ(std::ranges::count(f.event_keys(), "event.burst_unnamed"), 0);
  EXPECT_EQ(f.trusted_family(), "");
  ASSERT_EQ(f.state.round.pending_bursts.size(), 1u);
  EXPECT_TRUE(f.state.round.pending_bursts.front().process_ended);
  EXPECT_EQ(f.state.round.pending_bursts.front().name, "enc.exe");
  EXPECT_EQ(f.state.round.pending_bursts.front().exe, exe);
  EXPECT_EQ(f.state.round.pending_bursts.front().trace.back().key, "trace.burst_substitution");
  EXPECT_TRUE(f.state.tables.rafales_en_attente.empty());
}

// The editor ends and unsigned bytes take its file's place, keeping its size
// and times or not; they start under the editor's pid, under a pid first
// listed without its name, or under a new pid. The file is read again before
// the new program is trusted.
TEST(ProgramTrust, AProgramStartedFromAReplacedFileLosesItsFormerSigner) {
  enum class Start { reused_pid, unnamed_first, new_pid };
  const std::string exe = R"(C:\Users\u\AppData\Local\Programs\Code\code.exe)";
  for (const Start start : {Start::reused_pid, Start::unnamed_first, Start::new_pid}) {
    for (const bool same_size_and_times : {false, true}) {
      SCOPED_TRACE(testing::Message() << "start " << static_cast<int>(start) << ", same size and times "
                                      << same_size_and_times);
      TrustRounds f;
      f.system->signers[exe] = "Microsoft Corporation";
      f.run(40, "code.exe", exe);
      f.pass();
      f.sweep(40);
      f.pass();
      ASSERT_EQ(f.trusted_family(), "code_editor");

      f.system->signers.erase(exe);
      f.system->contents[exe] = "unsigned bytes";
      if (!same_size_and_times) f.system->identities[exe] = {2048, 7, 99};
      const std::uint32_t pid = start == Start::reused_pid ? 40 : 41;
      f.run(pid, "code.exe", exe);
      f.system->rows.back().created = 2;
      if (start == Start::unnamed_first) {
        const organs::ProcessTableEntry whole = f.system->rows.back();
        f.system->rows.back().name.clear();
        f.system->rows.back().exe.reset();
        f.pass();
        f.system->rows.back() = whole;
      }
      f.pass();
      f.sweep(pid);
      f.pass();
      EXPECT_EQ(f.trusted_family(), "");
      ASSERT_EQ(f.state.round.pending_bursts.size(), 1u);
      EXPECT_EQ(f.state.round.pending_bursts.front().pid, pid);
    }
  }
}

// A signed editor's sweep is judged once; its pid then names an unsigned
// program, which sweeps the same files: that is another program's sweep,
// judged and asked about. The table gives the pid again at once, or the trace
// reports the program's start after a round without the pid.
TEST(ProgramTrust, ASweepJudgedUnderAPidIsJudgedAgainWhenThePidNamesAnotherProgram) {
  for (const bool reported_start : {false, true}) {
    SCOPED_TRACE(reported_start ? "a start reported by the trace" : "the pid given again at once");
    const std::string exe = R"(C:\Users\u\AppData\Local\Programs\Code\code.exe)";
    TrustRounds f;
    f.system->signers[exe] = "Microsoft Corporation";
    f.run(40, "code.exe", exe);
    f.pass();
    f.sweep(40);
    f.pass();
    ASSERT_EQ(f.trusted_family(), "code_editor");

    if (reported_start) {
      f.system->rows.pop_back();
      f.pass();
      f.state.round.trace_channel = std::make_shared<organs::TraceChannel>();
      f.state.round.tracage_en_attente = {organs::ProcessStart{"sweeper.exe", 40, 4}};
    }
    f.run(40, "sweeper.exe", R"(C:\Users\u\Downloads\sweeper.exe)");
    f.system->rows.back().created = 2;
    f.pass();
    f.sweep(40);
    f.pass();
    EXPECT_EQ(f.trusted_family(), "");
    ASSERT_EQ(f.state.round.pending_bursts.size(), 1u);
    EXPECT_EQ(f.state.round.pending_bursts.front().pid, 40u);
  }
}

}  // namespace
}  // namespace quorv::substrate
