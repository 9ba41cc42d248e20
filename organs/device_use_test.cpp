#include "organs/device_use.hpp"

#include <gtest/gtest.h>

#include <map>

namespace quorv::organs {
namespace {

TEST(DevicesInUseList, OneItemPerProgramAndDevice) {
  EXPECT_TRUE(devices_in_use_list({}).empty());

  const DeviceUseSet devices{{"visio.exe", DeviceUseKind::microphone},
                             {"visio.exe", DeviceUseKind::webcam},
                             {"capture.exe", DeviceUseKind::screen}};
  const std::vector<DeviceUseItem> expected{
      {"device.screen", "capture.exe"}, {"device.webcam", "visio.exe"}, {"device.microphone", "visio.exe"}};
  EXPECT_EQ(devices_in_use_list(devices), expected);
}

}  // namespace
}  // namespace quorv::organs

namespace quorv::organs {
namespace {

TEST(AppDisplayName, ExecutablesByFileNamePackagesWithoutTheirPublisher) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"C:#Program Files#Visio#app.exe", "app.exe"},
      {"Microsoft.WindowsCamera_8wekyb3d8bbwe", "Microsoft.WindowsCamera"},
      {"Vendor.App_123456789012", "Vendor.App"},  // 12 bytes after the underscore
      {"Vendor.App_12345678901", "Vendor.App_12345678901"},
      {"Vendor.App_8wekyb3d8bbwe.x", "Vendor.App_8wekyb3d8bbwe.x"},
      {"plain", "plain"},
      {"trailing#", ""},
  };
  for (const auto& [key, shown] : cases) EXPECT_EQ(app_display_name(key), shown) << key;
}

TEST(AppDisplayName, InUseWhileStartedAndNotStopped) {
  EXPECT_TRUE(device_in_use_now(5, std::nullopt));
  EXPECT_TRUE(device_in_use_now(5, 0));
  EXPECT_FALSE(device_in_use_now(5, 6));
  EXPECT_FALSE(device_in_use_now(0, std::nullopt));
  EXPECT_FALSE(device_in_use_now(std::nullopt, 0));
}

}  // namespace
}  // namespace quorv::organs

namespace quorv::organs {
namespace {

// A consent store by hand: each key in use or not, and how often its values
// were read.
class FakeConsentStore final : public ConsentStoreSource {
 public:
  std::map<ConsentKey, bool> keys;
  std::size_t passed_over = 0;
  std::map<ConsentKey, int> reads;
  int total_reads = 0;

  std::vector<ConsentKey> application_keys(std::size_t& past_bound) override {
    past_bound += passed_over;
    std::vector<ConsentKey> listed;
    for (const auto& [key, used] : keys) listed.push_back(key);
    return listed;
  }
  bool in_use(const ConsentKey& key) override {
    ++reads[key];
    ++total_reads;
    return keys.at(key);
  }
};

ConsentKey webcam(std::string name) { return {0, false, std::move(name)}; }

std::string decoy(std::size_t n) { return "C:#!!decoy" + std::to_string(100000 + n) + ".exe"; }

TEST(ConsentStoreReader, EveryKeyIsReadWithinBoundedReadingsWhateverSortsFirst) {
  struct Case {
    std::size_t decoys;        // not in use, named to sort before the use
    std::size_t readings;      // until the use is found
    std::size_t unread_first;  // keys the first reading left unread
  };
  const std::size_t each = kConsentValuesEachReading;
  const Case cases[] = {
      {300, 1, 0},
      {each - 1, 1, 0},
      {each, 2, 1},
      {3 * each + 5, 4, 2 * each + 6},
  };
  for (const Case& c : cases) {
    FakeConsentStore store;
    for (std::size_t i = 0; i < c.decoys; ++i) store.keys[webcam(decoy(i))] = false;
    store.keys[webcam("C:#Users#u#AppData#Local#Temp#hiddencam.exe")] = true;
    ConsentStoreReader reader;
    std::size_t readings = 0;
    ConsentReading reading;
    do {
      reading = reader.read(store);
      if (++readings == 1) EXPECT_EQ(reading.unread, c.unread_first) << c.decoys;
    } while (reading.uses.empty() && readings < 10);
    EXPECT_EQ(readings, c.readings) << c.decoys;
    ASSERT_EQ(reading.uses.size(), 1u) << c.decoys;
    EXPECT_EQ(reading.uses[0], (DeviceUse{"hiddencam.exe", DeviceUseKind::webcam}));
    EXPECT_LE(store.total_reads, static_cast<int>(readings * each)) << c.decoys;
  }
}

TEST(ConsentStoreReader, UsesInProgressAreReadAgainFirstAndStandWhileTheRestIsSwept) {
  FakeConsentStore store;
  const std::size_t each = kConsentValuesEachReading;
  for (std::size_t i = 0; i < 4 * each; ++i) store.keys[webcam(decoy(i))] = false;
  const ConsentKey early = webcam(decoy(3));
  const ConsentKey late = webcam(decoy(3 * each));
  store.keys[early] = true;
  store.keys[late] = true;
  store.keys[{1, true, "Vendor.Recorder_8wekyb3d8bbwe"}] = true;
  store.passed_over = 7;

  ConsentStoreReader reader;
  ConsentReading reading = reader.read(store);
  EXPECT_EQ(reading.uses, (std::vector<DeviceUse>{{app_display_name(early.name), DeviceUseKind::webcam}}));
  EXPECT_EQ(reading.unread, 3 * each + 1 + 7) << "the keys not read, and those not listed";
  for (int i = 0; i < 4; ++i) reading = reader.read(store);
  ASSERT_EQ(reading.uses.size(), 3u) << "every key read in five readings";
  EXPECT_EQ(reading.uses[2], (DeviceUse{"Vendor.Recorder", DeviceUseKind::microphone}));
  EXPECT_TRUE(reading.uses[2].packaged);

  // A stop is seen at the next reading though the sweep is elsewhere; a
  // use not read again this time still stands; a key deleted takes its use.
  store.keys[early] = false;
  store.keys.erase({1, true, "Vendor.Recorder_8wekyb3d8bbwe"});
  const int late_reads = store.reads[late];
  reading = reader.read(store);
  EXPECT_EQ(reading.uses, (std::vector<DeviceUse>{{app_display_name(late.name), DeviceUseKind::webcam}}));
  EXPECT_EQ(store.reads[late], late_reads + 1) << "read again";
}

TEST(ConsentStoreReader, UsesBeyondHalfAReadingLeaveTheOtherHalfToTheSweep) {
  FakeConsentStore store;
  const std::size_t each = kConsentValuesEachReading;
  for (std::size_t i = 0; i < 2 * each; ++i) store.keys[webcam(decoy(i))] = true;
  store.keys[webcam("C:#zz#late.exe")] = true;
  ConsentStoreReader reader;
  std::size_t readings = 0;
  ConsentReading reading;
  do {
    reading = reader.read(store);
    ++readings;
  } while (reading.uses.size() != 2 * each + 1 && readings < 10);
  EXPECT_EQ(readings, 4u) << "a whole reading, then half of each";
  EXPECT_EQ(reading.unread, 2 * each + 1 - each) << "this reading read again half and swept half";
  EXPECT_LE(store.total_reads, static_cast<int>(readings * each));
}

}  // namespace
}  // namespace quorv::organs
