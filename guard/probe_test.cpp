// The probe's printout from scripted replies and a journal folder on disk.
#include "guard/probe.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>

#include "canal/frame.hpp"
#include "canal/guard_reply.hpp"
#include "tests/support/testdata.hpp"

namespace quorv::guard {
namespace {

using canal::ChannelError;
using canal::GuardReply;

// Replies to each request in turn with the next scripted reply body, or an
// error.
class ScriptedGuard : public canal::ByteStream {
 public:
  // Every reply of one connection, back to back. Nothing ties a reply to a request except its
  // position, so the script must list replies in the order the probe asks for them.
  std::string input;  // framed replies
  // Counts only writes that succeeded. It is compared before it is raised, so it is also the
  // zero-based number of the request about to be written.
  std::size_t requests_written = 0;
  std::optional<std::size_t> fail_writes_from;  // request number whose write fails

  // Hands over at most one buffer's worth and drops those bytes from the front, so a frame may be
  // read in several pieces. Once the input is used up it returns 0 rather than an error; that is
  // how a scripted connection ends.
  std::expected<std::size_t, ChannelError> read_some(std::span<char> buffer) override {
    const std::size_t n = std::min(buffer.size(), input.size());
    std::copy_n(input.begin(), n, buffer.begin());
    input.erase(0, n);
    return n;
  }
  std::expected<std::size_t, ChannelError> write_some(std::span<const char> data) override {
    // With fail_writes_from at 0 the first request already fails; with 1 the first passes and the
    // second fails. A failed write leaves the count as it was, so later writes on the connection
    // fail too.
    if (fail_writes_from && requests_written >= *fail_writes_from) return std::unexpected(ChannelError::closed());
    // Requests leave in one write each (header and body together).
    ++requests_written;
    // The whole span is reported as taken, so the probe does not meet a partial write here.
    return data.size();
  }
};

// Puts the body's length in front as four bytes, lowest first: a body of 300 bytes starts with 2C
// 01 00 00. The braces build the string from a list of characters, so zero bytes in the length are
// kept and do not end it.
std::string framed(const std::string &body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  return std::string{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 24)} +
         body;
}

// The last line gets its newline as well, so the expected text must end with one.
std::string joined(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines) text += line + "\n";
  return text;
}

// One scripted probe run. Tests fill it with designated initializers, which must follow the order
// of declaration, so moving a field can break them. run() changes the counters, hence a fresh or
// copied ProbeRun for each case.
struct ProbeRun {
  std::vector<std::optional<GuardReply>> replies;  // none: the connection ends before this reply
  std::optional<ChannelError> connect_error;
  bool told_busy = false;  // the pipe's first word is that another visit holds it
  // Given to every connection of the run, not just the first.
  std::optional<std::size_t> fail_writes_from;
  // When none, the disk reports no folder and the printout says the directory is unavailable.
  std::optional<std::filesystem::path> journal_folder;
  // The replies of each connection after the first, the last one repeated.
  std::vector<std::vector<std::optional<GuardReply>>> later_visits;
  bool closed = false;
  // Raised only for connections that open; a run with connect_error leaves it at 0.
  int connections = 0;
  // The sum of the pauses the probe asked for. No time really passes, so a test can check seconds
  // of waiting at once.
  std::chrono::milliseconds paused{0};

  // Builds a new ScriptedGuard for each connection the probe opens. The lambdas capture this
  // object by reference, which holds because run_probe_with is finished before run() returns.
  ProbeResult run() {
    const ProbeConnector connect = [&]() -> std::expected<std::unique_ptr<canal::ByteStream>, ChannelError> {
      if (connect_error) return std::unexpected(*connect_error);
      auto guard = std::make_unique<ScriptedGuard>();
      const auto visit = connections++;
      // Visit 0 uses replies. After it, visit 1 takes later_visits[0], visit 2 takes
      // later_visits[1], and visits past the end stay on the last entry. Without later_visits
      // every connection replays replies. The emptiness check comes first, so size() - 1 cannot
      // wrap.
      const auto &script = visit == 0 || later_visits.empty()
                               ? replies
                               : later_visits[std::min<std::size_t>(visit - 1, later_visits.size() - 1)];
      // The busy word is queued ahead of the script, so it is what the probe reads where it
      // expects its first reply.
      if (told_busy) guard->input = framed(std::string(canal::kBusyReplyBody));
      for (const auto &reply : script) {
        // Stops at the first missing reply, so any entries after it are not sent either.
        if (!reply) break;
        guard->input += framed(canal::write_guard_reply(*reply));
      }
      guard->fail_writes_from = fail_writes_from;
      return guard;
    };
    const JournalDisk disk{.folder = [&] { return journal_folder; },
                           .read = [](const std::filesystem::path &path) -> std::expected<std::string, std::string> {
                             // Fails by file name whatever is on disk, which gives one journal
                             // file a fixed error text in the printout.
                             if (path.filename() == "journal.1.jsonl") return std::unexpected("Acces refuse.");
                             std::ifstream in(path, std::ios::binary);
                             std::stringstream text;
                             text << in.rdbuf();
                             return text.str();
                           }};
    // Adds the pause up instead of sleeping.
    return run_probe_with("\\\\.\\pipe\\qrvs-0123456789abcdef", connect, disk,
                          [&](std::chrono::milliseconds d) { paused += d; });
  }
};

class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's own name is part of the folder name, so tests of this fixture do not share a
    // journal folder.
    folder_ = std::filesystem::temp_directory_path() /
              ("quorv-probe-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run may have left; an extra file would show up in the printout.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

// Covers the whole exchange on one connection: the version, the snapshot, then the refused write.
// The three journal files differ on purpose: one long line without a newline, one whose read
// fails, and one holding a byte that cannot occur in UTF-8.
TEST_F(ProbeTest, FullPrintoutOfASnapshot) {
  std::ofstream(folder_ / "journal.jsonl", std::ios::binary) << std::string(5000, 'x');
  std::ofstream(folder_ / "journal.1.jsonl", std::ios::binary) << "";
  std::ofstream(folder_ / "journal.2.jsonl", std::ios::binary) << "\xff\n";
  ProbeRun probe{
      .replies = {GuardReply::plain_text("1.0.5"),
                  GuardReply::frame(quorv::testing::testdata_bytes("probe_snapshot.json")), GuardReply::denied()},
      .journal_folder = folder_};
  const ProbeResult result = probe.run();
  std::string expected = quorv::testing::testdata_bytes("probe_printout.txt");
  const std::string folder_line = "  " + folder_.string() + "\n";
  // The marker line is 11 characters long: two spaces, eight for @FOLDER@ and the newline. If the
  // expected text lacked it, find would return npos and replace would throw.
  expected.replace(expected.find("  @FOLDER@\n"), 11, folder_line);
  EXPECT_EQ(joined(result.lines), expected);
  EXPECT_EQ(result.exit_code, 0);
}

// Runs that end without printing a snapshot. The exit code is 0 when the guard is there but busy
// or still starting, and 1 when it cannot be reached, is another program, or an answer is lost,
// failed or of the wrong kind.
TEST_F(ProbeTest, ShortRuns) {
  const std::string frame_text = R"({"guard":{"last_stop":"clean"}})";
  const std::vector<std::string> busy = {
      "substrat: en marche, canal occupe", "", "Le substrat tourne. Son canal ne sert qu'un correspondant a la",
      "fois, et la console l'occupe en ce moment.", "Fermez la console, puis relancez la sonde."};
  const struct {
    const char *name;
    ProbeRun probe;
    std::vector<std::string> tail;  // the printout after the pipe line
    int exit_code;
  } cases[] = {
      {"every instance busy", {.connect_error = ChannelError::busy()}, busy, 0},
      {"told busy on another instance", {.replies = {GuardReply::plain_text("1.0.5")}, .told_busy = true}, busy, 0},
      {"unreachable",
       {.connect_error = ChannelError::unreachable()},
       {"substrat: injoignable (substrat injoignable)", "", "Le substrat ne tourne pas, ou le canal n'est pas ouvert.",
        "Verifier le service : Get-Service QuorvaneCore"},
       1},
      {"served by another program",
       {.connect_error = ChannelError::not_the_guard()},
       {"substrat: refuse (le serveur du canal n'est pas le substrat)", "",
        "Un autre programme sert le nom du canal ; la sonde ne lui dit rien."},
       1},
      {"no snapshot yet",
       {.replies = {GuardReply::plain_text("1.0.5"), GuardReply::frame(std::nullopt)}},
       {"version : 1.0.5", "etat    : le substrat demarre, pas encore de photographie"},
       0},
      {"version request not sent",
       {.replies = {GuardReply::plain_text("1.0.5")}, .fail_writes_from = 0},
       {"substrat: le canal s'est ferme pendant la demande"},
       1},
      {"version reply lost", {.replies = {std::nullopt}}, {"substrat: canal ferme"}, 1},
      {"frame reply lost",
       {.replies = {GuardReply::plain_text("1.0.5"), std::nullopt}},
       {"version : 1.0.5", "etat    : canal ferme"},
       1},
      {"a state too long for a frame",
       {.replies = {GuardReply::plain_text("1.0.5"), GuardReply::failed("reponse trop longue pour une trame")}},
       {"version : 1.0.5", "etat    : le substrat n'a pas pu donner son etat (reponse trop longue pour une trame)"},
       1},
      {"frame reply of another kind",
       {.replies = {GuardReply::deposited(), GuardReply::plain_text("x")}},
       {"version : reponse inattendue (Deposited)", "etat    : reponse inattendue (Text(\"x\"))"},
       1},
  };
  // Each row is copied because run() changes its ProbeRun and the table is const.
  for (auto c : cases) {
    const ProbeResult result = c.probe.run();
    ASSERT_FALSE(result.lines.empty()) << c.name;
    EXPECT_EQ(result.lines[0], "canal   : \\\\.\\pipe\\qrvs-0123456789abcdef") << c.name;
    // Compares everything after the pipe line at once, so a surplus line or a changed order fails
    // too.
    EXPECT_EQ(std::vector<std::string>(result.lines.begin() + 1, result.lines.end()), c.tail) << c.name;
    EXPECT_EQ(result.exit_code, c.exit_code) << c.name;
  }
}

// Pairs the snapshot with the reply to the write request. The exit code is 0 in all four rows: an
// unreadable snapshot and the outcome of the write change the text, not the code.
TEST_F(ProbeTest, WriteTestAndUnreadableSnapshot) {
  const struct {
    const char *snapshot;
    std::optional<GuardReply> write_reply;
    const char *first_after_version;
    const char *last;
  } cases[] = {
      {"{", GuardReply::denied(), "etat    : photographie illisible", "ecriture: refusee a la sonde (attendu)"},
      {"{}", GuardReply::deposited(), "",
       "ecriture: ACCEPTEE \xE2\x80\x94 DEFAUT : le substrat a pris un geste "
       "d'un binaire inattendu"},
      {"{}", std::nullopt, "", "ecriture: canal ferme"},
      {"{}", GuardReply::failed("non"), "", "ecriture: reponse inattendue (Failed(\"non\"))"},
  };
  for (const auto &c : cases) {
    // A missing write_reply ends the connection after the snapshot, so only the write loses its
    // answer.
    ProbeRun probe{.replies = {GuardReply::plain_text("1.0.5"), GuardReply::frame(c.snapshot), c.write_reply},
                   .journal_folder = std::nullopt};
    const ProbeResult result = probe.run();
    ASSERT_GE(result.lines.size(), 4u);
    EXPECT_EQ(result.lines[2], c.first_after_version) << c.snapshot;
    EXPECT_EQ(result.lines.back(), c.last) << c.snapshot;
    // Expected in every row, so the journal section is printed even when the snapshot cannot be
    // read.
    EXPECT_NE(std::ranges::find(result.lines, "  repertoire indisponible"), result.lines.end());
    EXPECT_EQ(result.exit_code, 0);
  }
}

// The channel outlives the loop for a moment and answers with the last
// snapshot; only a tick that moves on later visits is a running guard.
TEST_F(ProbeTest, ATickThatStandsStillIsAGuardThatDoesNotRun) {
  // A snapshot holding nothing but the tick: snapshot(900) is {"mesh":{"tick":900}}.
  const auto snapshot = [](int tick) { return GuardReply::frame(R"({"mesh":{"tick":)" + std::to_string(tick) + "}}"); };
  const std::vector<std::optional<GuardReply>> first = {GuardReply::plain_text("1.0.5"), snapshot(900),
                                                        GuardReply::denied()};
  const struct {
    const char *name;
    // Visits after the first are scripted with the snapshot reply alone, with no version before it
    // and no write after it.
    std::vector<std::vector<std::optional<GuardReply>>> later;
    bool stopped;
  } cases[] = {
      {"the tick stands still", {{snapshot(900)}}, true},
      {"the tick moves at the last look",
       {{snapshot(900)}, {snapshot(900)}, {snapshot(900)}, {snapshot(900)}, {snapshot(900)}, {snapshot(960)}},
       false},
      {"the tick moves at once", {{snapshot(930)}}, false},
      {"a later visit ends before its reply", {{std::nullopt}}, false},
  };
  for (const auto &c : cases) {
    ProbeRun probe{.replies = first, .later_visits = c.later};
    const ProbeResult result = probe.run();
    EXPECT_EQ(result.exit_code, c.stopped ? 1 : 0) << c.name;
    // The 3 s in the text come from seven looks with six pauses of 500 ms between them. The row
    // that moves at the last look has 900 on the first visit, five more times 900, then 960 on the
    // seventh look. A visit without a reply is not taken as a standstill.
    const bool told =
        std::ranges::find(result.lines, "substrat: ne tourne plus (battement 900 fige depuis au moins 3 s)") !=
        result.lines.end();
    EXPECT_EQ(told, c.stopped) << c.name << "\n" << joined(result.lines);
    if (c.stopped) {
      // Six pauses, not seven: a pause after the last look would make this 3500 ms.
      EXPECT_EQ(probe.paused, std::chrono::milliseconds(3000)) << c.name;
    }
  }
}

TEST(ProbePrintout, ValuesAndSpecialRenderings) {
  const nlohmann::json root = nlohmann::json::parse(
      R"({"mesh":{"regime":"nominal","pressure":{"load":0.25}},"a":null,"b":[1,{"x":"\u001f"}],"t":true,"n":120.0})");
  EXPECT_EQ(photographie_value_at(root, {"mesh", "regime"}), "\"nominal\"");
  EXPECT_EQ(photographie_value_at(root, {"mesh", "pressure", "load"}), "0.25");
  EXPECT_EQ(photographie_value_at(root, {"mesh", "missing"}), "?");
  // The regime is a string, so a further step into it finds no object and gives "?".
  EXPECT_EQ(photographie_value_at(root, {"mesh", "regime", "deeper"}), "?");
  EXPECT_EQ(photographie_value_at(root, {"a"}), "?");
  // Arrays come out as compact JSON, with the control character escaped so it cannot reach the
  // terminal raw.
  EXPECT_EQ(photographie_value_at(root, {"b"}), "[1,{\"x\":\"\\u001f\"}]");
  EXPECT_EQ(photographie_value_at(root, {"t"}), "true");
  // The number was written with a decimal point and keeps it; it is not shortened to 120.
  EXPECT_EQ(photographie_value_at(root, {"n"}), "120.0");

  std::vector<std::string> lines;
  print_photographie(R"({"guard":{"last_stop":"clean","last_stop_uptime":5},"reading":{"self_cpu_percent":null},)"
                     R"("hypotheses":[{"key":"hyp.rancon","activation":0.35,"resonant":true},{"activation":0.125},7]})",
                     lines);
  EXPECT_EQ(std::ranges::find_if(lines, [](const std::string &l) { return l.contains("veille tenue"); }), lines.end());
  // A null processor figure reads as a measurement still under way, while the absent memory figure
  // falls back to "?".
  EXPECT_NE(std::ranges::find(lines, "  Quorvane      : mesure en cours de processeur, ? Mo"), lines.end());
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], "  hyp.rancon                  35% RESONE");
  // 0.125 is 12.5 percent and is printed as 12. The missing key becomes "?", padded to the same
  // column.
  EXPECT_EQ(lines[lines.size() - 2], "  ?                           12% ");
  // The entry 7 is not an object, yet it keeps its line, with "?" for both values.
  EXPECT_EQ(lines[lines.size() - 1], "  ?                             ? ");

  // Both figures count the extensions kept; a list cut short says how many it holds.
  const struct {
    const char *snapshot;
    const char *line;
  } extensions[] = {
      {R"({"extensions":[{},{}],"kept_extensions":2,"risky_extensions":1})", "  extensions    : 2 dont 1 a regarder"},
      {R"({"extensions":[{},{}],"kept_extensions":256,"risky_extensions":200})",
       "  extensions    : 256 dont 200 a regarder (2 listees dans la photographie)"},
      {R"({"extensions":[{}],"risky_extensions":1})",
       "  extensions    : ? dont 1 a regarder (1 listees dans la photographie)"},
  };
  for (const auto &c : extensions) {
    // The vector is reused, so it is emptied first; otherwise a line from an earlier row could
    // satisfy the search.
    lines.clear();
    print_photographie(c.snapshot, lines);
    EXPECT_NE(std::ranges::find(lines, c.line), lines.end()) << c.snapshot;
  }

  // The brackets sit inside the root object, so 128 of them already make 129 levels.
  for (const std::size_t depth : {128u, 500'000u}) {
    lines.clear();
    print_photographie(
        R"({"guard":{"last_stop":"clean"},"b":)" + std::string(depth, '[') + std::string(depth, ']') + "}", lines);
    // The guard section before the deep value is well formed, yet the complaint must be the only
    // line: no part of such a snapshot is printed.
    EXPECT_EQ(lines, std::vector<std::string>{"etat    : photographie illisible"}) << depth;
  }
}

}  // namespace
}  // namespace quorv::guard
