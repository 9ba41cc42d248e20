/*
 * Checks against the real kernel how a guard's named stop event and single-instance mutex are
 * created, secured, signalled, found again, and refused when a standard user made them first.
 * Helpers build the names, read an object's security back as text and create objects as a standard
 * user. A named object lives while a handle to it is open, so the tests lean on the scope of their
 * handles: one left open would change what the next use of that name finds. The test process
 * itself needs administrator rights, since the expected descriptor admits only administrators and
 * the system.
 */
#include "canal/stop_event.hpp"

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sys/utf.hpp"
#include "tests/support/standard_user.hpp"

namespace quorv::canal {
namespace {

// Names of this test process's own, so a running guard's objects are never touched.
std::string test_name(const char* what) {
  // For process id 4120, "Arret" gives Global\Quorvane.Test.Arret.4120. Global names are shared by
  // all sessions, hence the process id.
  return std::string("Global\\Quorvane.Test.") + what + "." + std::to_string(GetCurrentProcessId());
}

// The zero timeout polls without blocking, and looking at a manual-reset event does not clear it.
// A failed wait also reads as not signalled.
bool signalled(const sys::Handle& event) { return WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0; }

std::string security_text(const sys::Handle& object) {
  constexpr SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(object.get(), SE_KERNEL_OBJECT, what, nullptr, nullptr, nullptr, nullptr, &descriptor) !=
      ERROR_SUCCESS)
    return "";
  wchar_t* text = nullptr;
  std::string out;
  // The text is a second allocation beside the descriptor, so each has its own LocalFree. A failed
  // conversion leaves the result empty, which matches no expected descriptor.
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, what, &text, nullptr)) {
    out = sys::narrow(text);
    LocalFree(text);
  }
  LocalFree(descriptor);
  return out;
}

// What a standard user's program can make first: an object with default
// security, one that lets everyone do everything, one closed to all but its owner.
sys::Handle made_by_standard_user(ControlObjectKind kind, const std::string& name, const wchar_t* sddl) {
  // Declared first so that it covers the creation below; the caller is back under its own account
  // once this function returns.
  const testing::AsStandardUser standard_user;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (sddl != nullptr)
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr);
  // With a null sddl the descriptor stays null, and the object gets the default security of the
  // account that creates it.
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  const std::wstring wide = sys::widen(name);
  // The event is manual reset and starts clear; the mutex starts without an owner.
  HANDLE made = kind == ControlObjectKind::StopEvent ? CreateEventW(&attributes, TRUE, FALSE, wide.c_str())
                                                     : CreateMutexW(&attributes, FALSE, wide.c_str());
  if (descriptor != nullptr) LocalFree(descriptor);
  return sys::Handle(made);
}

TEST(StopEvent, BelongsToAdministratorsAndOnlyTheSystemAndAdministratorsMayTouchIt) {
  const OpenedControlObject event = create_stop_event(test_name("Arret"));
  ASSERT_EQ(event.outcome, ControlObjectOutcome::Created);
  EXPECT_EQ(security_text(event.handle), "O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)");
  EXPECT_EQ(security_text(event.handle), std::string(kControlObjectSddl));
}

TEST(StopEvent, StartsClearStaysSetOnceSignalledAndIsClearedWhenCreatedAgain) {
  const std::string name = test_name("Arret");
  EXPECT_EQ(signal_stop_event(name), StopRequest::NoSubstrate) << "no guard has created it";

  const OpenedControlObject event = create_stop_event(name);
  ASSERT_EQ(event.outcome, ControlObjectOutcome::Created);
  EXPECT_FALSE(signalled(event.handle));
  {
    const testing::AsStandardUser standard_user;
    EXPECT_EQ(signal_stop_event(name), StopRequest::Refused);
  }
  EXPECT_FALSE(signalled(event.handle));
  EXPECT_EQ(signal_stop_event(name), StopRequest::Sent);
  EXPECT_TRUE(signalled(event.handle));
  EXPECT_TRUE(signalled(event.handle)) << "manual reset: every substrate that looks sees the request";

  // A guard starting while the old event still exists must not stop at once.
  const OpenedControlObject again = create_stop_event(name);
  // Both handles lead to one kernel object, so the clearing must show through the old handle as
  // well as the new one.
  ASSERT_EQ(again.outcome, ControlObjectOutcome::Existing);
  EXPECT_FALSE(signalled(again.handle));
  EXPECT_FALSE(signalled(event.handle));
}

TEST(ControlObjects, OnesAStandardUserMadeFirstAreRefusedAndLeftAsTheyAre) {
  struct Case {
    const char* name;
    const wchar_t* sddl;
    std::optional<bool> creator_readable;  // none: Wine gives such an object no owner, Windows its creator
  };
  const Case cases[] = {
      {"default security", nullptr, std::nullopt},
      {"open to everyone", L"D:(A;;GA;;;WD)", true},
      {"closed to all but its owner", L"D:P", true},
  };
  for (const ControlObjectKind kind : {ControlObjectKind::StopEvent, ControlObjectKind::SingleInstanceMutex}) {
    for (const Case& c : cases) {
      // One name serves all six rounds, two kinds by three securities, because both handles close
      // at the end of each round.
      const std::string name = test_name("Pris");
      const sys::Handle squatter = made_by_standard_user(kind, name, c.sddl);
      ASSERT_TRUE(squatter) << c.name << " " << GetLastError();
      if (kind == ControlObjectKind::StopEvent) {
        // The stop command does not set what no guard listens to, and says so.
        EXPECT_EQ(signal_stop_event(name), StopRequest::Foreign) << c.name;
        EXPECT_FALSE(signalled(squatter)) << c.name;
        // Set on purpose: create_stop_event clears an existing event it accepts, so a refused one
        // that is still set afterwards was left alone.
        ASSERT_TRUE(SetEvent(squatter.get())) << c.name;
      }

      const OpenedControlObject opened =
          kind == ControlObjectKind::StopEvent ? create_stop_event(name) : create_control_object(kind, name);
      EXPECT_EQ(opened.outcome, ControlObjectOutcome::Refused) << c.name;
      EXPECT_FALSE(opened.handle) << c.name;
      EXPECT_EQ(opened.refused.name, name) << c.name;
      if (c.creator_readable) {
        EXPECT_EQ(!opened.refused.creator.empty(), *c.creator_readable) << c.name << ": " << opened.refused.creator;
      }
      if (kind == ControlObjectKind::StopEvent) {
        EXPECT_TRUE(signalled(squatter)) << c.name << ": a refused event is not touched";
      }
    }
  }
}

TEST(ControlObjects, AMutexAGuardMadeIsRecognisedAsAGuards) {
  const std::string name = test_name("Unique");
  const OpenedControlObject first = create_control_object(ControlObjectKind::SingleInstanceMutex, name);
  ASSERT_EQ(first.outcome, ControlObjectOutcome::Created);
  EXPECT_EQ(security_text(first.handle), std::string(kControlObjectSddl));
  // The first handle is still open here, which is what makes the second creation find an existing
  // mutex.
  const OpenedControlObject second = create_control_object(ControlObjectKind::SingleInstanceMutex, name);
  EXPECT_EQ(second.outcome, ControlObjectOutcome::Existing);
}

}  // namespace
}  // namespace quorv::canal
