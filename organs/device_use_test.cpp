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
