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

class UserLists {
 public:
  UserLists() {
    build_fixed_assemblies(state, mesh);
    state.round.watchers = watchers;
    state.vault.emplace();
    state.vault->baseline.sessions = 2;  // new extensions are findings
    frame.presence = {.idle_ms = 300000};
  }

  // Each refills its list with `written` entries never seen before and runs its check.
  void devices(int round) {
    watchers->uses.clear();
    for (std::size_t i = 0; i < written; ++i)
      watchers->uses.push_back({name(round, i) + ".exe", organs::DeviceUseKind::webcam});
    devices_in_use_section(state, mesh, frame, true);
  }
  void run_keys(int round) {
    watchers->run_values.clear();
    for (std::size_t i = 0; i < written; ++i) watchers->run_values.push_back("session\\" + name(round, i));
    persistence_check(state, mesh, frame.presence);
  }
  void extensions(int round) {
    organs::ExtensionInventory inventory;
    for (std::size_t i = 0; i < written; ++i) {
      organs::BrowserExtension extension;
      extension.id = name(round, i);
      extension.name = extension.id;
      extension.risk = organs::RiskLevel::high;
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
  Mesh mesh = create_mesh();
  SubstrateState state;
  PerceptionFrame frame;
  std::shared_ptr<FakeWatchers> watchers = std::make_shared<FakeWatchers>();

 private:
  static std::string name(int round, std::size_t i) { return "r" + std::to_string(round) + "-" + std::to_string(i); }
  int round_ = 0;
};

TEST(ToldWithinHour, AListRefilledAtEveryCheckIsJournalledAsAnHoursFirstFewAndOneCountAnHour) {
  struct List {
    std::string_view name;
    void (UserLists::*check)(int);
    std::string_view more_key;
  };
  const List lists[] = {
      {"consent store", &UserLists::devices, "event.devices_more"},
      {"Run keys", &UserLists::run_keys, "event.persistence_more"},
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

}  // namespace
}  // namespace quorv::substrate
