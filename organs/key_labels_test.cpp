/*
 * Checks shortcut labels over a table of cases, then the edges of the ranges of named keys.
 */
#include "organs/key_labels.hpp"

#include <gtest/gtest.h>

namespace quorv::organs {
namespace {

TEST(KeyLabels, CombinationLabels) {
  // Masks add up the modifier bits: 7 is Alt, Ctrl and Shift, 10 is Ctrl and Win.
  const struct {
    std::uint32_t modifiers, vk;
    std::string label;
  } cases[] = {
      {7, 0x41, "Ctrl + Alt + Shift + A"},
      {0, 0x41, "A"},
      {10, 0x7B, "Ctrl + Win + F12"},
      {15, 0x30, "Ctrl + Alt + Shift + Win + 0"},
      {0x10 | 1, 0x70, "Alt + F1"},  // unknown bits are ignored
      {2, 0x60, "Ctrl + 0x60"},
      {0, 7, "0x07"},
      {0, 186, "0xBA"},
      {0, 511, "0x1FF"},
      {4, 27, "Shift + \xC3\x89" "chap"},
      {2, 36, "Ctrl + D\xC3\xA9" "but"},
      {1, 33, "Alt + Page \xE2\x86\x91"},
  };
  for (const auto& c : cases) EXPECT_EQ(distress_combo_label(c.modifiers, c.vk), c.label);
}

TEST(KeyLabels, OnlyNamedKeysHaveANameFromTheTable) {
  EXPECT_EQ(key_name(0x5A), "Z");
  EXPECT_EQ(key_name(0x39), "9");
  // Mostly codes just outside the ranges: 0x2F, 0x40, 0x5B, 0x6F and 0x7C sit right beside digits,
  // letters and function keys.
  for (const std::uint32_t vk : {0x40u, 0x5Bu, 0x60u, 0x61u, 0x6Fu, 0x7Cu, 0u, 0x2Fu}) EXPECT_FALSE(key_name(vk)) << vk;
}

}  // namespace
}  // namespace quorv::organs
