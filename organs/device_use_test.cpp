#include "organs/device_use.hpp"

#include <gtest/gtest.h>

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
