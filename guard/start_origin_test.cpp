/*
 * Checks which parent images and system folders let a start be offered to the service dispatcher.
 */
#include "guard/start_origin.hpp"

#include <gtest/gtest.h>

namespace quorv::guard {
namespace {

TEST(StartOrigin, OnlyTheSystemServiceManagerOrAnUnknownParentGetsTheDispatcher) {
  // The first three rows match despite case, slashes and a final separator. The next two lack one
  // of the paths, so the manager cannot be ruled out. The others are refused, among them the right
  // name in another folder and a longer name that begins alike.
  const struct {
    std::optional<std::string> parent;
    std::string system_folder;
    bool dispatcher;
  } cases[] = {
      {"C:\\Windows\\System32\\services.exe", "C:\\Windows\\System32", true},
      {"c:\\windows\\system32\\SERVICES.EXE", "C:\\Windows\\System32", true},
      {"C:/Windows/System32/services.exe", "C:\\Windows\\System32\\", true},
      {std::nullopt, "C:\\Windows\\System32", true},
      {"C:\\Windows\\System32\\services.exe", "", true},
      {"C:\\Windows\\System32\\cmd.exe", "C:\\Windows\\System32", false},
      {"C:\\Users\\u\\services.exe", "C:\\Windows\\System32", false},
      {"C:\\Windows\\System32\\services.exe.bak", "C:\\Windows\\System32", false},
      {"Z:\\work\\start.exe", "C:\\windows\\system32", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(may_be_started_as_service(c.parent, c.system_folder), c.dispatcher) << c.parent.value_or("(none)");
}

}  // namespace
}  // namespace quorv::guard
