/*
 * Writes consent-store keys into the current user's registry hive and checks which of them
 * devices_in_use reports. The fixture deletes the store before and after each test, so a test sees
 * just the keys it wrote itself. A test first writes its application keys with their times, then
 * takes one reading through a fresh ConsentStoreReader and compares the uses and the unread count.
 */
#include <windows.h>
// (windows.h first)
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "organs/device_use.hpp"

namespace quorv::organs {
namespace {

const std::wstring kStore = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore";

// The test prefix's own user hive; the console user of the test session is
// that same user.
class ConsentStore : public ::testing::Test {
 protected:
  // The result is not looked at: where no store exists there is nothing to delete, and that serves
  // as well as an empty one.
  void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, kStore.c_str()); }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kStore.c_str()); }
  // The path is relative to the store, and RegCreateKeyExW also creates the missing keys above it.
  // A time passed as nullopt leaves its value unwritten, which is not the same as a stored 0.
  static void application(const std::wstring& path, std::optional<std::uint64_t> start,
                          std::optional<std::uint64_t> stop) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (kStore + L"\\" + path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (start) RegSetValueExW(key, L"LastUsedTimeStart", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&*start), 8);
    if (stop) RegSetValueExW(key, L"LastUsedTimeStop", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&*stop), 8);
    RegCloseKey(key);
  }
};

TEST_F(ConsentStore, ApplicationsStartedAndNotStoppedInReadingOrder) {
  // A stop time of 0 marks a use still going on, while the next key's stop lies after its start.
  application(L"webcam\\Microsoft.WindowsCamera_8wekyb3d8bbwe", 133000000000000000, 0);
  application(L"webcam\\Stopped.App_8wekyb3d8bbwe", 133000000000000000, 133000000000000001);
  // A start without any stop value counts as in use; a key with neither value does not.
  application(L"microphone\\NonPackaged\\C:#Program Files#Visio#visio.exe", 133000000000000000, std::nullopt);
  application(L"microphone\\NonPackaged\\C:#Tools#never.exe", std::nullopt, std::nullopt);
  // One program under two capture capabilities gives two uses of the same kind, not one merged
  // use.
  application(L"graphicsCaptureProgrammatic\\NonPackaged\\C:#t#grab.exe", 1, 0);
  application(L"graphicsCaptureWithoutBorder\\NonPackaged\\C:#t#grab.exe", 1, 0);

  ConsentStoreReader reader;
  const ConsentReading reading = devices_in_use(reader);
  EXPECT_EQ(reading.unread, 0u);
  const std::vector<DeviceUse>& uses = reading.uses;
  ASSERT_EQ(uses.size(), 4u);
  // The expected values leave the packaged flag out, so it is checked separately.
  EXPECT_EQ(uses[0], (DeviceUse{"Microsoft.WindowsCamera", DeviceUseKind::webcam}));
  EXPECT_TRUE(uses[0].packaged);
  EXPECT_EQ(uses[1], (DeviceUse{"visio.exe", DeviceUseKind::microphone}));
  EXPECT_FALSE(uses[1].packaged);
  EXPECT_EQ(uses[2], (DeviceUse{"grab.exe", DeviceUseKind::screen}));
  EXPECT_EQ(uses[3], (DeviceUse{"grab.exe", DeviceUseKind::screen}));
}

TEST_F(ConsentStore, KeysNamedToSortFirstHideNoUse) {
  // Packaged applications listed before the store's NonPackaged key, and
  // decoys sorted before the use, none in use.
  for (int i = 0; i < 300; ++i) {
    // Equal start and stop times count as stopped, so none of these 600 keys is a use.
    application(L"webcam\\A.Flood" + std::to_wstring(1000 + i) + L"_8wekyb3d8bbwe", 1, 1);
    application(L"webcam\\NonPackaged\\C:#!!decoy" + std::to_wstring(1000 + i) + L".exe", 1, 1);
  }
  application(L"webcam\\NonPackaged\\C:#Users#u#AppData#Local#Temp#hiddencam.exe", 1, 0);
  // A use under a second capability shows that the reading goes on past the crowded one.
  application(L"microphone\\NonPackaged\\C:#t#spy.exe", 1, 0);

  ConsentStoreReader reader;
  const ConsentReading reading = devices_in_use(reader);
  EXPECT_EQ(reading.uses,
            (std::vector<DeviceUse>{{"hiddencam.exe", DeviceUseKind::webcam}, {"spy.exe", DeviceUseKind::microphone}}));
  EXPECT_EQ(reading.unread, 0u) << "fewer keys than a reading takes";
}

}  // namespace
}  // namespace quorv::organs
