// What a check of a list a user's programs can write journals over time: a
// program that writes a few new entries at every check must not fill the
// journal's files.
#include "perception/told_findings.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "perception/device_use_watch.hpp"
#include "perception/extension_check.hpp"
#include "perception/fake_watchers.hpp"
#include "perception/persistence_check.hpp"
#include "substrate/state/fixed_assemblies.hpp"

namespace quorv::substrate {
namespace {

constexpr std::size_t kEachCheck = 16;  // new entries the program writes before each check

// A new service installed as a system account with an automatic start.
std::string service(std::uint64_t record, std::string_view name) {
  return "<Event><System><EventID>7045</EventID><EventRecordID>" + std::to_string(record) +
         "</EventRecordID></System><EventData><Data Name='ServiceName'>" + std::string(name) +
         "</Data><Data Name='StartType'>auto start</Data><Data Name='AccountName'>LocalSystem</Data></EventData>"
         "</Event>";
}

class UserLists {
 public:
  UserLists() {
    build_fixed_assemblies(state, mesh);
    state.round.watchers = watchers;
    state.vault.emplace();
    state.vault->baseline.sessions = 2;  // new extensions are findings
    frame.presence = {.idle_ms = 300000};
    frame.facts.names = {{40, std::string(kRunning)}};
    log_service("Old");  // the System log's mark, taken at the first check
  }

  // Each refills its list with `written` entries never seen before and runs
  // its check. Ordinary entries accuse nothing; `accusing` ones accuse: uses
  // of the running program's devices under names differing only in case, new
  // services while the user is away, high-risk extensions.
  void devices(int round) {
    watchers->uses.clear();
    for (std::size_t i = 0; i < written; ++i) {
      if (accusing) {
        watchers->uses.push_back({running_variant(), static_cast<organs::DeviceUseKind>(variants_ % 3)});
        ++variants_;
      } else {
        watchers->uses.push_back({name(round, i) + ".exe", organs::DeviceUseKind::webcam});
      }
    }
    devices_in_use_section(state, mesh, frame, true);
  }
  void startup_entries(int round) {
    watchers->run_values.clear();
    for (std::size_t i = 0; i < written; ++i) {
      if (accusing)
        log_service(name(round, i));
      else
        watchers->run_values.push_back("session\\" + name(round, i));
    }
    persistence_check(state, mesh, frame.presence);
  }
  void extensions(int round) {
    organs::ExtensionInventory inventory;
    for (std::size_t i = 0; i < written; ++i) {
      organs::BrowserExtension extension;
      extension.id = name(round, i);
      extension.name = extension.id;
      extension.risk = accusing ? organs::RiskLevel::high : organs::RiskLevel::notice;
      inventory.extensions.push_back(std::move(extension));
    }
    extension_check(state, mesh, std::move(inventory));
  }

  // The events of one check, `ticks` after the previous one.
  std::vector<canal::InboxEvent> check(void (UserLists::*list)(int), std::uint64_t ticks) {
    mesh.tick += ticks;
    state.round_events.clear();
    (this->*list)(++round_);
    return state.round_events;
  }

  std::size_t written = 0;
  bool accusing = false;
  Mesh mesh = create_mesh();
  SubstrateState state;
  PerceptionFrame frame;
  std::shared_ptr<FakeWatchers> watchers = std::make_shared<FakeWatchers>();

 private:
  static constexpr std::string_view kRunning = "spycamera.exe";
  static std::string name(int round, std::size_t i) { return "r" + std::to_string(round) + "-" + std::to_string(i); }
  // The running program's name, its letters in the case of the bits of the
  // variant's number: a new consent-store entry for each kind of device.
  std::string running_variant() const {
    std::string variant(kRunning);
    std::size_t bits = variants_ / 3;
    for (char& c : variant)
      if (c >= 'a' && c <= 'z') {
        if (bits & 1) c = static_cast<char>(c - 'a' + 'A');
        bits >>= 1;
      }
    return variant;
  }
  void log_service(std::string_view name) {
    auto& events = watchers->events.channels["System"];
    events.insert(events.begin(), service(++records_, name));  // newest first, as the channel gives them
  }
  int round_ = 0;
  std::size_t variants_ = 0;
  std::uint64_t records_ = 0;
};

TEST(ToldWithinHour, AListRefilledAtEveryCheckIsJournalledAsAnHoursFirstFewAndOneCountAnHour) {
  struct List {
    std::string_view name;
    void (UserLists::*check)(int);
    std::string_view more_key;
  };
  const List lists[] = {
      {"consent store", &UserLists::devices, "event.devices_more"},
      {"Run keys", &UserLists::startup_entries, "event.persistence_more"},
      {"browser extensions", &UserLists::extensions, "event.extensions_more"},
  };
  constexpr std::uint64_t kTwoSeconds = 120;
  for (const List& list : lists) {
    UserLists lists_of_user;
    lists_of_user.check(list.check, 0);  // an empty list, recorded
    lists_of_user.written = kEachCheck;
    std::vector<canal::InboxEvent> told;
    for (int i = 0; i < 30; ++i)  // a minute
      for (canal::InboxEvent& e : lists_of_user.check(list.check, kTwoSeconds)) told.push_back(std::move(e));
    EXPECT_EQ(told.size(), kEachCheck + 1) << list.name << ": the first check's findings, then one count";
    EXPECT_EQ(told.back().key, list.more_key) << list.name;
    EXPECT_EQ(told.back().detail, "16") << list.name << ": the second check's, told at once";
    EXPECT_EQ(told.back().verdict, told.front().verdict) << list.name;

    const auto next_hour = lists_of_user.check(list.check, kHourTicks);
    ASSERT_EQ(next_hour.size(), kEachCheck + 1) << list.name;
    EXPECT_EQ(next_hour.back().key, list.more_key) << list.name;
    EXPECT_EQ(next_hour.back().detail, std::to_string(28 * kEachCheck)) << list.name << ": every one counted since";
  }
}

// A program fills the hour's room with entries that accuse nothing, then an
// accusation comes: it is told in its own check. Entries that all accuse are
// told once an hour for each thing they accuse, the rest bounded as before.
TEST(ToldWithinHour, AnAccusationIsToldInItsCheckWhateverFilledTheHourAndAFloodOfThemStaysBounded) {
  struct List {
    std::string_view name;
    void (UserLists::*check)(int);
    std::string_view accusing_key;
    std::string_view accused;      // the accusation's detail
    std::size_t told_of_flood;     // a minute of accusing entries: told one by one
    std::string_view flood_count;  // and in the hour's count
  };
  const List lists[] = {
      // Keys name one running program: one use of each device, once an hour.
      {"consent store", &UserLists::devices, "event.webcam_absent", "spycamera.exe", 3, ""},
      // Services: one accusation told, then the hour's sixteen and its count.
      {"startup entries", &UserLists::startup_entries, "event.persistence_planted", "r3-0", 17, "43"},
      {"browser extensions", &UserLists::extensions, "event.extension_new_high", "r3-0 (Chrome)", 17, "43"},
  };
  constexpr std::uint64_t kTwoSeconds = 120;
  for (const List& list : lists) {
    UserLists filled;
    filled.check(list.check, 0);
    filled.written = kEachCheck;
    ASSERT_EQ(filled.check(list.check, kTwoSeconds).size(), kEachCheck) << list.name << ": the hour's room, filled";
    filled.written = 1;
    filled.accusing = true;
    const auto accusation = filled.check(list.check, kTwoSeconds);
    ASSERT_EQ(accusation.size(), 1u) << list.name;
    EXPECT_EQ(accusation[0].key, list.accusing_key) << list.name;
    EXPECT_EQ(accusation[0].detail, list.accused) << list.name;

    UserLists flooded;
    flooded.check(list.check, 0);
    flooded.written = 60;
    flooded.accusing = true;
    std::vector<canal::InboxEvent> told;
    for (int i = 0; i < 30; ++i)
      for (canal::InboxEvent& e : flooded.check(list.check, kTwoSeconds)) told.push_back(std::move(e));
    const std::size_t counts = list.flood_count.empty() ? 0 : 1;
    ASSERT_EQ(told.size(), list.told_of_flood + counts) << list.name;
    if (counts) {
      EXPECT_EQ(told.back().detail, list.flood_count) << list.name;
    }
  }
}

}  // namespace
}  // namespace quorv::substrate
