#include "canal/stop_event.hpp"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "sys/utf.hpp"

namespace quorv::canal {
namespace {

// A name of this test process's own, so a running guard's event is never touched.
std::string test_event_name() { return "Global\\Quorvane.Test.Arret." + std::to_string(GetCurrentProcessId()); }

bool signalled(const sys::Handle& event) { return WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0; }

std::string dacl_text(const sys::Handle& event) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(event.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS)
    return "";
  wchar_t* text = nullptr;
  std::string out;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                           &text, nullptr)) {
    out = sys::narrow(text);
    LocalFree(text);
  }
  LocalFree(descriptor);
  return out;
}

TEST(StopEvent, OnlyTheSystemAndAdministratorsMayTouchIt) {
  const sys::Handle event = create_stop_event(test_event_name());
  ASSERT_TRUE(event);
  const std::string dacl = dacl_text(event);
  EXPECT_NE(dacl.find(";;;SY)"), std::string::npos) << dacl;
  EXPECT_NE(dacl.find(";;;BA)"), std::string::npos) << dacl;
  EXPECT_EQ(dacl.find(";;;IU)"), std::string::npos) << dacl;
  EXPECT_EQ(dacl.find(";;;WD)"), std::string::npos) << dacl;
}

TEST(StopEvent, StartsClearStaysSetOnceSignalledAndIsClearedWhenCreatedAgain) {
  const std::string name = test_event_name();
  EXPECT_FALSE(signal_stop_event(name)) << "no guard has created it";

  const sys::Handle event = create_stop_event(name);
  ASSERT_TRUE(event);
  EXPECT_FALSE(signalled(event));
  EXPECT_TRUE(signal_stop_event(name));
  EXPECT_TRUE(signalled(event));
  EXPECT_TRUE(signalled(event)) << "manual reset: every substrate that looks sees the request";

  // A guard starting while the old event still exists must not stop at once.
  const sys::Handle again = create_stop_event(name);
  ASSERT_TRUE(again);
  EXPECT_FALSE(signalled(again));
  EXPECT_FALSE(signalled(event));
}

}  // namespace
}  // namespace quorv::canal
