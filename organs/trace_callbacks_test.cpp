/*
 * Feeds hand-made events to the three callbacks and compares the records that come out of a real
 * channel. RecordedProperties stands in for the event's schema, and Posted gives a test its own
 * sink and empties it without waiting. Tables of cases run each row on a fresh sink, so a record
 * left by one row cannot pass for another's. The last tests cover path keys, a full or closed
 * channel and the time each record carries.
 */
#include "organs/trace_callbacks.hpp"

#include <gtest/gtest.h>

#include <map>
#include <variant>

namespace quorv::organs {
namespace {

// An event's properties as the schema would give them; a missing name is a
// missing property.
class RecordedProperties final : public TraceProperties {
 public:
  // The std::less<> comparator lets find() take a string_view without building a string.
  std::map<std::string, std::uint32_t, std::less<>> numbers;
  std::map<std::string, std::uint64_t, std::less<>> wide_numbers;
  std::map<std::string, std::string, std::less<>> texts;

  std::optional<std::uint32_t> u32(std::string_view name) override { return number(name); }
  // Shares the map of 32-bit numbers and keeps the low 16 bits, so a test writes a port beside the
  // other numbers.
  std::optional<std::uint16_t> u16(std::string_view name) override {
    const auto n = number(name);
    return n ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*n)) : std::nullopt;
  }
  std::optional<std::uint64_t> u64(std::string_view name) override {
    const auto found = wide_numbers.find(name);
    return found == wide_numbers.end() ? std::nullopt : std::optional<std::uint64_t>(found->second);
  }
  std::optional<std::string> text(std::string_view name) override {
    const auto found = texts.find(name);
    return found == texts.end() ? std::nullopt : std::optional<std::string>(found->second);
  }

 private:
  std::optional<std::uint32_t> number(std::string_view name) const {
    const auto found = numbers.find(name);
    return found == numbers.end() ? std::nullopt : std::optional<std::uint32_t>(found->second);
  }
};

// take() empties the channel and stops at the first empty receive, so a second call returns just
// what was posted in between.
struct Posted {
  TraceSink sink{std::make_shared<TraceChannel>(), {}};
  std::vector<TraceEvent> take() {
    std::vector<TraceEvent> all;
    while (auto e = sink.sender->try_receive()) all.push_back(std::move(*e));
    return all;
  }
};

// Sends one image load (id 5) for process 77 and returns its record, or nothing when the callback
// dropped it.
std::optional<TraceEvent> module_load(const std::string &path) {
  Posted posted;
  RecordedProperties p;
  p.numbers["ProcessID"] = 77;
  p.texts["ImageName"] = path;
  on_process_event({77, 5}, p, posted.sink);
  const auto all = posted.take();
  return all.empty() ? std::nullopt : std::optional<TraceEvent>(all.front());
}

TEST(ModuleLoads, ZoneDisguiseAndWhetherTheyArePosted) {
  struct Case {
    std::string path;
    std::optional<ModuleLoad> expected;
  };
  // The expected fields are name, path, zone, pid and disguise. The path is filled in for "depot"
  // alone, so evil.txt is posted without one. The last row has forward slashes and capitals: both
  // are evened out for the comparison and kept in the record.
  const Case cases[] = {
      {R"(C:\Users\U1\Downloads\tool.dll)",
       ModuleLoad{"tool.dll", R"(C:\Users\U1\Downloads\tool.dll)", "depot", 77, false}},
      {R"(C:\Windows\System32\evil.txt)", ModuleLoad{"evil.txt", "", "systeme", 77, true}},
      {R"(C:\Program Files\App\app.dll)", std::nullopt},
      {R"(D:\tools\lib.node)", std::nullopt},
      {R"(D:\tools\x.pyd)", std::nullopt},
      {R"(D:\tools\payload)", ModuleLoad{"payload", "", "autre", 77, true}},
      {R"(D:\tools\a.dat)", ModuleLoad{"a.dat", "", "autre", 77, true}},
      {R"(D:\tools\a.dllx)", ModuleLoad{"a.dllx", "", "autre", 77, true}},
      // Both tables match: the system folder wins, so no path is kept.
      {R"(C:\Program Files\Downloads\x.dll)", std::nullopt},
      {"C:/Users/U1/Desktop/Run.EXE", ModuleLoad{"Run.EXE", "C:/Users/U1/Desktop/Run.EXE", "depot", 77, false}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    const auto posted = module_load(c.path);
    // Stops the test on a mismatch, before an empty optional is read below.
    ASSERT_EQ(posted.has_value(), c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(std::get<ModuleLoad>(*posted), *c.expected);
    }
  }
}

TEST(ProcessStarts, ReadWhatIsThereAndNeedOnlyTheProcessId) {
  Posted posted;
  RecordedProperties full;
  full.numbers = {{"ProcessID", 9}, {"ParentProcessID", 3}};
  full.wide_numbers = {{"CreateTime", 133'000'000'000'000'000}};
  // The device path checks that the name is cut at the last backslash and keeps its capitals. The
  // command line mixes cases because it is lowered before its flags are read.
  full.texts = {{"ImageName", R"(\Device\HarddiskVolume3\Windows\PowerShell.exe)"},
                {"CommandLine", "PowerShell -w Hidden -ep Bypass Invoke-WebRequest x"}};
  on_process_event({1, 1}, full, posted.sink);
  RecordedProperties bare;
  bare.numbers = {{"ProcessID", 10}};
  on_process_event({1, 1}, bare, posted.sink);
  // Has an image but no process id, and so must post nothing.
  RecordedProperties no_pid;
  no_pid.texts = {{"ImageName", "x.exe"}};
  on_process_event({1, 1}, no_pid, posted.sink);
  on_process_event({1, 2}, full, posted.sink);  // a process end is not watched

  // Four events went in; the one without a pid and the one with id 2 leave no record.
  const auto all = posted.take();
  ASSERT_EQ(all.size(), 2u);
  // The 0 before the creation time is the record's own time, which the header {1, 1} leaves unset.
  const ProcessStart expected{"PowerShell.exe", 9, 3, {false, true, true, true, false}, 0, 133'000'000'000'000'000};
  EXPECT_EQ(std::get<ProcessStart>(all[0]), expected);
  // Missing properties fall back to an empty name, parent 0 and no flags.
  EXPECT_EQ(std::get<ProcessStart>(all[1]), (ProcessStart{"", 10, 0, {}}));
}

TEST(FileEvents, WatchedFilesFirstThenUserFoldersOutsideTheBusyOnes) {
  // The key is made from a drive path while the events name the device form, so a match shows that
  // the two meet at the path's end.
  const TraceWatchList watched = {{*path_key(R"(C:\Users\U1\Documents\Budget 2024.xlsx)"), kCanaryTag},
                                  {std::string(kHostsKey), kHostsTag}};
  constexpr std::uint32_t own = 500;
  struct Case {
    std::uint32_t pid;
    std::uint16_t event_id;
    std::string path;
    std::optional<TraceEvent> expected;
  };
  const Case cases[] = {
      {40, 12, R"(\Device\HarddiskVolume3\Users\U1\Documents\Report.docx)",
       FileEvent{R"(\device\harddiskvolume3\users\u1\documents\report.docx)", 40, false}},
      {40, 27, R"(\Device\HarddiskVolume3\Users\U1\Documents\Report.docx)",
       FileEvent{R"(\device\harddiskvolume3\users\u1\documents\report.docx)", 40, true}},
      {40, 12, R"(\Device\HarddiskVolume3\Users\U1\AppData\Roaming\x.txt)", std::nullopt},
      {40, 12, R"(\Device\HarddiskVolume3\Users\U1\src\app\Node_Modules\x.js)", std::nullopt},
      {40, 12, R"(\Device\HarddiskVolume3\Users\U1\.cargo\registry\x.rs)", std::nullopt},
      {40, 12, R"(\Device\HarddiskVolume3\Data\x.docx)", std::nullopt},
      {40, 26, R"(\Device\HarddiskVolume3\Users\U1\Documents\BUDGET 2024.XLSX)", WatchedFileTouched{40, kCanaryTag}},
      {41, 12, R"(\Device\HarddiskVolume3\Windows\System32\drivers\etc\hosts)", WatchedFileTouched{41, kHostsTag}},
      {0, 12, R"(\Device\HarddiskVolume3\Users\U1\Documents\Report.docx)", std::nullopt},
      {own, 12, R"(\Device\HarddiskVolume3\Users\U1\Documents\Report.docx)", std::nullopt},
      {40, 13, R"(\Device\HarddiskVolume3\Users\U1\Documents\Report.docx)", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.event_id));
    Posted posted;
    RecordedProperties p;
    p.texts["FileName"] = c.path;
    on_file_event({c.pid, c.event_id}, p, posted.sink, watched, own);
    const auto all = posted.take();
    // Has to hold before front() is called, which needs a record to be there.
    ASSERT_EQ(all.size(), c.expected ? 1u : 0u);
    if (c.expected) {
      EXPECT_EQ(all.front(), *c.expected);
    }
  }
}

TEST(FileEvents, TheFilePathStandsInForAMissingFileName) {
  Posted posted;
  RecordedProperties p;
  p.texts["FilePath"] = R"(\Device\HarddiskVolume3\Users\U1\Desktop\a.txt)";
  on_file_event({40, 12}, p, posted.sink, {}, 500);
  RecordedProperties none;
  // With neither name there is no path to judge, so the count below stays at one.
  on_file_event({40, 12}, none, posted.sink, {}, 500);
  EXPECT_EQ(posted.take().size(), 1u);
}

std::uint32_t address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return a | (b << 8) | (c << 16) | (static_cast<std::uint32_t>(d) << 24);
}

TEST(Connections, OnlyPublicDestinationsOfOtherProcesses) {
  constexpr std::uint32_t own = 500;
  struct Case {
    std::uint32_t pid;
    std::array<std::uint8_t, 4> to;
    bool posted;
  };
  // Neighbours on both sides of a range pin its bounds: 100.64 is refused while 100.63 and 100.128
  // pass, and 172.20 is refused while 172.32 passes. The last three rows use a public address, so
  // the pid alone can be what stops them.
  const Case cases[] = {
      {40, {10, 1, 2, 3}, false},   {40, {100, 64, 0, 1}, false},  {40, {169, 254, 1, 1}, false},
      {40, {172, 20, 0, 1}, false}, {40, {192, 168, 1, 1}, false}, {40, {127, 0, 0, 1}, false},
      {40, {239, 1, 1, 1}, false},  {40, {0, 1, 2, 3}, false},     {40, {100, 128, 0, 1}, true},
      {40, {172, 32, 0, 1}, true},  {40, {8, 8, 4, 4}, true},      {40, {100, 63, 0, 1}, true},
      {0, {8, 8, 4, 4}, false},     {4, {8, 8, 4, 4}, false},      {own, {8, 8, 4, 4}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.to[0]) + "." + std::to_string(c.to[1]) + " pid " + std::to_string(c.pid));
    Posted posted;
    RecordedProperties p;
    p.numbers = {{"PID", c.pid}, {"daddr", address(c.to[0], c.to[1], c.to[2], c.to[3])}, {"dport", 0xBB01}};
    on_network_event({c.pid, 12}, p, posted.sink, own);
    const auto all = posted.take();
    ASSERT_EQ(all.size(), c.posted ? 1u : 0u);
    // The port arrives in network order and is swapped; the address is kept as
    // it comes.
    if (c.posted) {
      // Three octets are expected, the fourth not being recorded.
      EXPECT_EQ(std::get<Connection>(all.front()), (Connection{c.pid, 443, {c.to[0], c.to[1], c.to[2]}}));
    }
  }
}

TEST(Connections, OtherEventsAndMissingFieldsAreIgnored) {
  Posted posted;
  RecordedProperties no_address;
  no_address.numbers = {{"PID", 40}};
  // The id and the pid are good, so the missing address alone stops this one.
  on_network_event({40, 12}, no_address, posted.sink, 500);
  RecordedProperties no_port;
  no_port.numbers = {{"PID", 40}, {"daddr", address(8, 8, 4, 4)}};
  // The properties are those of the next call, which is posted; only the id 13 differs.
  on_network_event({40, 13}, no_port, posted.sink, 500);
  on_network_event({40, 12}, no_port, posted.sink, 500);
  const auto all = posted.take();
  ASSERT_EQ(all.size(), 1u);
  // The record that came through has no port property, which reads as 0.
  EXPECT_EQ(std::get<Connection>(all.front()).port, 0);
}

TEST(PathKey, FromTheBackslashAfterTheDrive) {
  EXPECT_EQ(path_key(R"(C:\Users\U1\Documents\x.docx)"), R"(\users\u1\documents\x.docx)");
  // The accented capital needs the Unicode lowering, since the ASCII one would leave it alone. The
  // colon is looked for anywhere, so the "\\?\" prefix goes with the drive.
  EXPECT_EQ(path_key(R"(\\?\C:\Users\Élise\x)"), R"(\users\élise\x)");
  // Without a drive nothing is cut off.
  EXPECT_EQ(path_key(R"(relative\Path)"), R"(relative\path)");
  // The byte FF can start no UTF-8 sequence.
  EXPECT_EQ(path_key("C:\\bad\xff"), std::nullopt);
}

TEST(TraceSink, The2049thWaitingRecordIsDroppedAndCounted) {
  TraceSink sink{std::make_shared<TraceChannel>(), {}};
  // Nobody receives meanwhile, so the channel fills up and the last post finds no room. Posting
  // returns all the same, since the consumer thread must not wait.
  for (std::uint32_t i = 0; i < TRACE_CHANNEL_CAPACITY + 1; ++i) post_trace_event(sink, WatchedFileTouched{i, 4});
  EXPECT_EQ(sink.dropped.read(), 1u);
  std::uint32_t received = 0;
  while (auto e = sink.sender->try_receive()) EXPECT_EQ(std::get<WatchedFileTouched>(*e).pid, received++);
  // The pids came out as 0, 1, 2 and so on, so the order is kept and the record lost is the
  // newest, not the oldest.
  EXPECT_EQ(received, TRACE_CHANNEL_CAPACITY);
  sink.sender->close();
  // The channel is empty again, but a closed one takes nothing, and the loss is counted in the
  // same place.
  post_trace_event(sink, WatchedFileTouched{1, 4});
  EXPECT_EQ(sink.dropped.read(), 2u);
}

// Every record keeps the time its event's header gave, by which the pass
// tells which process had its pid.
TEST(TraceRecords, EachKeepsItsEventsTime) {
  // Each event gets its own offset from this time, so a record that took another's time would
  // show.
  constexpr std::uint64_t kTime = 133'500'000'000'000'000;
  Posted posted;
  RecordedProperties process;
  process.numbers["ProcessID"] = 77;
  process.texts["ImageName"] = R"(C:\Users\U1\Downloads\tool.dll)";
  on_process_event({12, 1, kTime}, process, posted.sink);
  // Sends the same properties as an image load; the Downloads folder is what gets this module
  // posted.
  on_process_event({12, 5, kTime + 1}, process, posted.sink);
  RecordedProperties file;
  file.texts["FileName"] = R"(\Device\HarddiskVolume3\Users\U1\Documents\Report.docx)";
  on_file_event({40, 12, kTime + 2}, file, posted.sink, {}, 500);
  const TraceWatchList watched = {{*path_key(R"(C:\Users\U1\Documents\Report.docx)"), kCanaryTag}};
  // The same file as before, now on the watch list, so the two calls cover both kinds of file
  // record.
  on_file_event({40, 12, kTime + 3}, file, posted.sink, watched, 500);
  RecordedProperties connection;
  connection.numbers = {{"PID", 40}, {"daddr", address(8, 8, 4, 4)}, {"dport", 0xBB01}};
  on_network_event({40, 12, kTime + 4}, connection, posted.sink, 500);
  std::vector<std::uint64_t> times;
  // The visitor reads the time from whichever record type it meets, so each of them needs a member
  // of that name. The order of the times is also the order of posting.
  for (const TraceEvent &record : posted.take())
    times.push_back(std::visit([](const auto &r) { return r.time; }, record));
  EXPECT_EQ(times, (std::vector<std::uint64_t>{kTime, kTime + 1, kTime + 2, kTime + 3, kTime + 4}));
}

}  // namespace
}  // namespace quorv::organs
