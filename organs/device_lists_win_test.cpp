/*
 * Checks the bound and order of the listing on a real registry key, which it creates and removes
 * under HKEY_LOCAL_MACHINE; the account running it needs write access there.
 */
#include <windows.h>
// (windows.h first)
#include <gtest/gtest.h>

#include <string>

#include "organs/device_lists.hpp"

namespace quorv::organs {
namespace {

constexpr wchar_t kTestRoot[] = L"SOFTWARE\\QuorvaneTests\\Enum";

TEST(ListEnumDevices, TheFirst2001NamesInOrderAndNothingForAMissingKey) {
  // Subkeys left by an interrupted run would otherwise mix with the new ones.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kTestRoot);
  HKEY root = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTestRoot, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root, nullptr),
            ERROR_SUCCESS);
  for (int i = 0; i < 2005; ++i) {
    wchar_t name[16];
    // Zero padding makes alphabetical order equal to creation order, so the 2001st name is
    // VID_2000 and the last four created are cut off.
    swprintf(name, 16, L"VID_%04d", i);
    HKEY child = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr), ERROR_SUCCESS);
    RegCloseKey(child);
  }
  RegCloseKey(root);

  const std::vector<std::string> names = list_enum_devices("SOFTWARE\\QuorvaneTests\\Enum");
  ASSERT_EQ(names.size(), 2001u);
  EXPECT_EQ(names.front(), "VID_0000");
  EXPECT_EQ(names.back(), "VID_2000");
  EXPECT_TRUE(list_enum_devices("SOFTWARE\\QuorvaneTests\\Missing").empty());
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kTestRoot);
}

}  // namespace
}  // namespace quorv::organs
