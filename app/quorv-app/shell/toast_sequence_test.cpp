/*
 * Drives show_toast_on with a recording double in place of the system. A table sets what each step
 * answers and compares both the outcome and the exact list of calls, so a step that runs out of
 * order or after a failure shows up. A second test checks what the last step receives: the escaped
 * document and a click handler that works.
 */
#include "app/quorv-app/shell/toast_sequence.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorv::app {
namespace {

constexpr std::int32_t kOk = 0;
constexpr std::int32_t kAlreadyEntered = 1;                                   // S_FALSE
constexpr std::int32_t kOutOfMemory = static_cast<std::int32_t>(0x8007000E);  // E_OUTOFMEMORY
constexpr std::int32_t kNoNotifier = static_cast<std::int32_t>(0x80070490);   // element not found

// Plays the system with preset answers. Each override logs its call before it answers, so a step
// that fails is still listed; with the defaults all steps succeed.
class RecordingToasts final : public ToastSystem {
 public:
  std::int32_t apartment = kOk;
  bool registers = true;
  std::int32_t shown = kOk;
  std::vector<std::string> calls;
  std::string document;
  std::function<void()> on_click;

  std::int32_t enter_apartment() override {
    calls.emplace_back("apartment");
    return apartment;
  }
  bool register_app_id() override {
    calls.emplace_back("app id");
    return registers;
  }
  std::int32_t show(const std::string& shown_document, std::function<void()> click) override {
    calls.emplace_back("show");
    document = shown_document;
    on_click = std::move(click);
    return shown;
  }
};

TEST(ToastSequence, TheApartmentComesFirstThenTheAppIdThenTheNotification) {
  using Calls = std::vector<std::string>;
  // Each row gives the three answers, then the outcome and the calls they must lead to. A failing
  // row's list stops at the step that failed.
  const struct {
    const char* name;
    std::int32_t apartment;
    bool registers;
    std::int32_t shown;
    ToastOutcome outcome;
    Calls calls;
  } cases[] = {
      {"all went", kOk, true, kOk, ToastOutcome::Shown, {"apartment", "app id", "show"}},
      {"the thread was in this apartment already",
       kAlreadyEntered,
       true,
       kOk,
       ToastOutcome::Shown,
       {"apartment", "app id", "show"}},
      {"the thread was in the other kind",
       kApartmentOfOtherKind,
       true,
       kOk,
       ToastOutcome::Shown,
       {"apartment", "app id", "show"}},
      {"no apartment: nothing else is called", kOutOfMemory, true, kOk, ToastOutcome::NoApartment, {"apartment"}},
      {"no registered id: no notification", kOk, false, kOk, ToastOutcome::NoAppId, {"apartment", "app id"}},
      {"the notification failed", kOk, true, kNoNotifier, ToastOutcome::NotShown, {"apartment", "app id", "show"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new double for each row, since `calls` only grows and would carry over.
    RecordingToasts system;
    system.apartment = c.apartment;
    system.registers = c.registers;
    system.shown = c.shown;
    EXPECT_EQ(show_toast_on(system, "t", "b", [] {}), c.outcome);
    EXPECT_EQ(system.calls, c.calls);
  }
}

TEST(ToastSequence, TheNotificationGetsTheEscapedDocumentAndTheClickHandler) {
  RecordingToasts system;
  int clicks = 0;
  // Title and body together hold the five characters for which XML predefines an entity.
  ASSERT_EQ(show_toast_on(system, "<T & a>", "l'\"b\"", [&] { ++clicks; }), ToastOutcome::Shown);
  EXPECT_EQ(system.document,
            "<toast><visual><binding template=\"ToastGeneric\"><text>&lt;T &amp; a&gt;</text>"
            "<text>l&apos;&quot;b&quot;</text></binding></visual></toast>");
  ASSERT_TRUE(system.on_click);
  system.on_click();
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace quorv::app
