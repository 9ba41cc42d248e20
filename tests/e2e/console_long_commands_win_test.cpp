// The console's long commands beside the page's readings: with a journal as
// large as the guard's writer keeps it (five rotated files of 4 MiB and the
// live one), the state the page reads every 66 ms is answered in a small
// share of the time the journal's readings take while they run, each of those
// gets the reply it would get alone, and a quit while one runs ends the
// console with 0. A test client speaks to the real console over loopback as
// the page does, with the run's key. The tray needs a display (xvfb-run).
#include <winsock2.h>

#include <ws2tcpip.h>

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "app/quorv-app/documents/document_replies.hpp"
#include "journal/generated_journals.hpp"
#include "journal/journal_files.hpp"
#include "journal/journal_queue.hpp"
#include "journal/timestamp.hpp"
#include "journal/writer.hpp"
#include "sys/known_folders.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/console_page.hpp"
#include "tests/support/process_threads.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/support/wait.hpp"

namespace quorv {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kReadingEvery = 66ms;
constexpr const char* kState = R"({"cmd":"lire_etat","args":{}})";
constexpr const char* kEvidence = R"({"cmd":"lire_preuve","args":{}})";
constexpr const char* kReport = R"({"cmd":"lire_rapport","args":{"jours":7}})";

using testing::read_all;

// The machine's journal folder, where the console reads: filled by the real
// writer for the tests, and what was there before put back afterwards.
class MachineJournal {
 public:
  MachineJournal() : folder_(sys::known_folder(sys::KnownFolder::ProgramData).value() / "Quorvane" / "journal") {
    saved_ = folder_.parent_path() / ("journal-avant-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder_.parent_path());
    if (fs::exists(folder_)) fs::rename(folder_, saved_);
    fs::create_directories(folder_);
  }
  ~MachineJournal() {
    testing::remove_leftover(folder_);
    std::error_code ignored;
    if (fs::exists(saved_, ignored)) fs::rename(saved_, folder_, ignored);
  }
  MachineJournal(const MachineJournal&) = delete;
  MachineJournal& operator=(const MachineJournal&) = delete;

  // Entries a quarter of a second apart over the last hours, until the writer
  // has rotated five files and the live one is half full.
  void fill() {
    auto counters = std::make_shared<journal::JournalCounters>();
    journal::JournalChannel channel = journal::make_journal_channel(counters);
    std::thread writer(journal::journal_writer_thread, folder_, std::move(channel.receiver), counters);
    const std::uint64_t start = journal::now_ms() - 10ull * 3600 * 1000;
    for (std::uint64_t n = 0; !full(n); ++n) {
      journal::Entree entry = journal::testing::generated_entry(n);
      entry.ms = start + n * 250;
      entry.at = journal::at_text(entry.ms);
      while (!channel.sender.offer(entry)) std::this_thread::sleep_for(1ms);
    }
    { journal::JournalSender done = std::move(channel.sender); }
    writer.join();
  }

  [[nodiscard]] std::uint64_t bytes() const {
    std::uint64_t total = 0;
    for (const fs::path& file : journal::list_journal_files(folder_)) total += fs::file_size(file);
    return total;
  }

 private:
  [[nodiscard]] bool full(std::uint64_t n) const {
    if (n % 1024 != 0) return false;
    std::error_code error;
    const fs::path live = folder_ / journal::kLiveJournalFile;
    return fs::exists(journal::rotated_journal_file(folder_, journal::kJournalRotatedFiles), error) &&
           fs::file_size(live, error) >= journal::kJournalRotationBytes / 2 && !error;
  }

  fs::path folder_;
  fs::path saved_;
};

struct Reply : testing::HttpReply {
  Clock::duration took{};
};

class ConsoleLongCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    if (!std::getenv("DISPLAY")) return;  // SetUp says why
    journal_ = new MachineJournal();
    const auto filling = Clock::now();
    journal_->fill();
    std::fprintf(
        stderr, "the writer filled the journal in %lld ms\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - filling).count()));
    folder_ = new testing::ScratchFolder(testing::temp_folder_named("quorv-console-long"));
    fs::copy_file(testing::program_from_env("QUORV_CONSOLE_EXE"), *folder_ / "Quorvane.exe");
    fs::copy_file(testing::program_from_env("QUORV_RECORDING_GUARD"), *folder_ / "quorv-guard.exe");
    wchar_t* local = nullptr;
    SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local);
    address_file_ = fs::path(local) / "com.quorvane.console" / "adresse";
    CoTaskMemFree(local);

    guard_ = new testing::RunningProgram((*folder_ / "quorv-guard.exe").string(), {});
    guard_ready_ = guard_->wait_for_output("ready");
    std::error_code ignored;
    fs::remove(address_file_, ignored);
    console_ = new testing::RunningProgram((*folder_ / "Quorvane.exe").string(), {"--en-icone"},
                                           {{"QUORV_WINE_GUARD_ANY_ACCOUNT", "1"}});
    std::optional<testing::ConsoleAddress> address;
    testing::wait_until("the console's address file", [&] {
      address = testing::read_console_address(address_file_);
      return address || !console_->running();
    });
    if (!address) return;
    origin_ = address->origin;
    secret_ = address->secret;
    port_ = address->port;
  }

  static void TearDownTestSuite() {
    delete console_;
    delete guard_;
    delete folder_;
    delete journal_;
    console_ = nullptr;
    guard_ = nullptr;
    folder_ = nullptr;
    journal_ = nullptr;
  }

  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the console's tray needs a display: run under xvfb-run";
    ASSERT_TRUE(guard_ready_) << guard_->output();
    ASSERT_NE(port_, 0) << "no address file from the console: " << console_->output();
  }

  // One bridge call on a connection of its own, as the page makes it, read to
  // the connection's end.
  static Reply invoke(const std::string& body) {
    const auto started = Clock::now();
    Reply reply{testing::http_exchange(
        port_, "POST /invoke HTTP/1.1\r\nHost: " + origin_.substr(7) +
                   "\r\nContent-Type: application/json\r\nOrigin: " + origin_ + "\r\nX-Quorv-Key: " + secret_ +
                   "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body)};
    reply.took = Clock::now() - started;
    return reply;
  }

  // The bridge's body for a reply, as the page host writes it.
  static std::string bridge_body(std::expected<nlohmann::ordered_json, std::string> reply) {
    EXPECT_TRUE(reply) << reply.error();
    nlohmann::ordered_json body;
    body["ok"] = reply ? std::move(*reply) : nlohmann::ordered_json();
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }

  static inline MachineJournal* journal_ = nullptr;
  static inline testing::ScratchFolder* folder_ = nullptr;
  static inline testing::RunningProgram* guard_ = nullptr;
  static inline testing::RunningProgram* console_ = nullptr;
  static inline bool guard_ready_ = false;
  static inline fs::path address_file_;
  static inline std::uint16_t port_ = 0;
  static inline std::string origin_, secret_;
};

// The page's readings of the state, one every 66 ms (or as soon as the one
// before is answered, when it is late), until `stop` is set; `count` tells
// how many have been answered so far.
std::vector<Reply> read_state_until(const std::atomic<bool>& stop, std::atomic<std::size_t>& count,
                                    Reply (*invoke)(const std::string&)) {
  std::vector<Reply> readings;
  auto next = Clock::now();
  while (!stop.load()) {
    std::this_thread::sleep_until(next);
    next += kReadingEvery;
    readings.push_back(invoke(kState));
    ++count;
  }
  return readings;
}

Clock::duration longest(const std::vector<Reply>& replies) {
  Clock::duration most{};
  for (const Reply& r : replies) most = std::max(most, r.took);
  return most;
}

long long ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// The tests below run in this order on one console.

TEST_F(ConsoleLongCommands, TheStateIsAnsweredWhileTheJournalsReadingsRunAndEachGetsItsOwnReply) {
  // Read here from the same folder: the replies the console must give.
  const std::string evidence = bridge_body(documents::lire_preuve_reply());
  const std::string report = bridge_body(documents::lire_rapport_reply(7));
  ASSERT_EQ(nlohmann::json::parse(evidence)["ok"]["fichiers"].size(), 6u) << "five rotated files and the live one";

  std::atomic<bool> done{false};
  std::atomic<std::size_t> count{0};
  std::vector<Reply> readings;
  std::thread reader([&] { readings = read_state_until(done, count, invoke); });
  // The readings are under way before the long commands start.
  testing::wait_until(
      "the first reading", [&] { return count.load() > 0; }, 10ms);

  Reply long_replies[3];
  const char* const long_calls[3] = {kEvidence, kReport, kEvidence};
  const auto started = Clock::now();
  std::vector<std::thread> callers;
  for (int i = 0; i < 3; ++i) callers.emplace_back([&, i] { long_replies[i] = invoke(long_calls[i]); });
  for (std::thread& t : callers) t.join();
  const auto long_commands_took = Clock::now() - started;
  done = true;
  reader.join();

  EXPECT_EQ(long_replies[0].body, evidence);
  EXPECT_EQ(long_replies[1].body, report);
  EXPECT_EQ(long_replies[2].body, evidence);
  ASSERT_FALSE(readings.empty());
  for (const Reply& r : readings) {
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.body.starts_with(R"({"ok":{)")) << r.body.substr(0, 200);
  }
  // Waiting behind the journal's readings, as on the loop, a reading of the
  // state took longer than the three long commands together; beside them, a
  // small share of that, however busy the machine.
  EXPECT_LT(longest(readings), long_commands_took / 4);
  std::fprintf(stderr,
               "journal %llu bytes; the three long commands %lld ms; %zu readings of the state, longest %lld ms\n",
               static_cast<unsigned long long>(journal_->bytes()), ms(long_commands_took), readings.size(),
               ms(longest(readings)));
}

TEST_F(ConsoleLongCommands, AQuitWhileTheJournalsReadingsRunEndsTheConsoleWithZero) {
  const std::string evidence = bridge_body(documents::lire_preuve_reply());
  const std::string report = bridge_body(documents::lire_rapport_reply(7));
  std::atomic<bool> done{false};
  std::atomic<std::size_t> count{0};
  std::vector<Reply> readings;
  std::thread reader([&] { readings = read_state_until(done, count, invoke); });

  Reply long_replies[3];
  const char* const long_calls[3] = {kEvidence, kReport, kEvidence};
  std::atomic<int> answered{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 3; ++i)
    callers.emplace_back([&, i] {
      long_replies[i] = invoke(long_calls[i]);
      ++answered;
    });
  bool off_the_loop = false;
  testing::wait_until(
      "the journal's readings on threads of their own, or their replies",
      [&] {
        off_the_loop = testing::thread_names(console_->pid()).contains("quorv-commande");
        return off_the_loop || answered.load() == 3;
      },
      10ms);
  EXPECT_TRUE(off_the_loop) << "the journal was read on the event loop";

  const Reply quit = invoke(R"({"cmd":"quitter_application","args":{}})");
  EXPECT_EQ(quit.body, R"({"ok":null})");
  EXPECT_EQ(console_->wait_for_exit(), 0u) << console_->output();
  done = true;
  reader.join();
  for (std::thread& t : callers) t.join();
  // Each one abandoned with the process, or answered in full before it ended.
  EXPECT_TRUE(long_replies[0].status == 0 || long_replies[0].body == evidence);
  EXPECT_TRUE(long_replies[1].status == 0 || long_replies[1].body == report);
  EXPECT_TRUE(long_replies[2].status == 0 || long_replies[2].body == evidence);
  EXPECT_FALSE(fs::exists(address_file_));
  const auto answered_before_the_end =
      std::ranges::count_if(long_replies, [](const Reply& r) { return r.status != 0; });
  std::fprintf(stderr, "the quit was answered in %lld ms; %lld of the three readings answered before the end\n",
               ms(quit.took), static_cast<long long>(answered_before_the_end));
}

}  // namespace
}  // namespace quorv
