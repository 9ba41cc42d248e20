/*
 * Checks the rules for an acceptable distress shortcut and the wording of the listener's errors.
 * Both are plain functions, so the cases run without a listener thread or a registered hotkey.
 */
#include "app/quorv-app/distress/distress_combination.hpp"

#include <gtest/gtest.h>

#include "app/quorv-app/distress/distress_errors.hpp"

namespace quorv::app {
namespace {

struct ComboCase {
  std::uint32_t modifiers;
  std::uint32_t vk;
  std::expected<DistressCombination, std::string> expected;
};

// The modifiers are masked with 0xF before they are counted: 0x13 becomes 3 (Alt and Ctrl) and
// passes, while 0x11 becomes 1 and is refused. The key cases sit on the edges of the accepted
// ranges, such as 0x5A inside and 0x5B outside.
TEST(DistressKeyName, KeepsTheFourModifierBitsAndAcceptsOnlyTheListedKeys) {
  const auto refused = [](std::string_view key) { return std::unexpected(std::string(key)); };
  const ComboCase cases[] = {
      {7, 0x41, DistressCombination{7, 0x41}},
      {1, 0x41, refused(kErrModifiers)},     // Alt alone
      {0x10, 0x41, refused(kErrModifiers)},  // no modifier among the four
      {0x11, 0x41, refused(kErrModifiers)},  // Alt and a bit above the four
      {0x13, 0x41, DistressCombination{3, 0x41}},
      {0xF, 0x5A, DistressCombination{0xF, 0x5A}},
      {3, 0x30, DistressCombination{3, 0x30}},
      {3, 0x39, DistressCombination{3, 0x39}},
      {3, 0x7B, DistressCombination{3, 0x7B}},  // F12
      {3, 0x70, DistressCombination{3, 0x70}},  // F1
      {3, 0x24, DistressCombination{3, 0x24}},  // Home
      {3, 19, DistressCombination{3, 19}},
      {3, 27, DistressCombination{3, 27}},
      {3, 46, DistressCombination{3, 46}},
      {3, 0x61, refused(kErrKey)},  // numeric keypad 1
      {3, 0x5B, refused(kErrKey)},  // left Windows key
      {3, 0x7C, refused(kErrKey)},  // F13
      {3, 37, refused(kErrKey)},    // arrow
      {3, 0x40, refused(kErrKey)},
      {1, 0x61, refused(kErrModifiers)},  // modifiers are judged first
  };
  for (const ComboCase& c : cases)
    EXPECT_EQ(distress_key_name(c.modifiers, c.vk), c.expected) << c.modifiers << " " << c.vk;
}

// 0x80070581 is Windows error 1409 (0x581) in HRESULT form.
TEST(DistressErrors, AWindowsErrorReadsAsMessageAndHresult) {
  EXPECT_EQ(hresult_text("Hot key is already registered.", 0x80070581u), "Hot key is already registered. (0x80070581)");
  // Without a message the code stands alone, without parentheses, in eight upper-case digits.
  EXPECT_EQ(hresult_text(std::nullopt, 0x8007000Au), "0x8007000A");
  // The prefix brings the opening parenthesis and with_error adds the closing one.
  EXPECT_EQ(with_error(kHotkeyRefusedPrefix, "0x80070581"), "raccourci refuse par le systeme (0x80070581)");
}

}  // namespace
}  // namespace quorv::app
