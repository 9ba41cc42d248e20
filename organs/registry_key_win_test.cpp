/*
 * Checks list_subkeys against real keys created under HKEY_CURRENT_USER, which the fixture builds
 * before the test and deletes after it.
 */
#include <windows.h>
// (windows.h first)
#include <gtest/gtest.h>

#include "organs/registry_key.hpp"

namespace quorv::organs {
namespace {

constexpr wchar_t kTestRoot[] = L"Software\\QuorvaneTests\\Subkeys";

class ListSubkeys : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keys left by an interrupted run would add names to the listing, so the tree is removed
    // first.
    RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot);
    // "Gamma\Leaf" creates Gamma on the way, giving one direct subkey that has a child of its own
    // and one key with no subkeys.
    for (const wchar_t* child : {L"Alpha", L"Beta", L"Gamma\\Leaf", L"Caméra"}) {
      const std::wstring path = std::wstring(kTestRoot) + L"\\" + child;
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      RegCloseKey(key);
    }
  }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot); }
};

TEST_F(ListSubkeys, DirectSubkeysInOrderAndNoneForALeaf) {
  const RegistryKey root = open_registry_key(RegistryRoot::current_user, "Software\\QuorvaneTests\\Subkeys");
  ASSERT_TRUE(root.opened());
  // Leaf must not appear, being two levels down.
  EXPECT_EQ(list_subkeys(root), (std::vector<std::string>{"Alpha", "Beta", "Caméra", "Gamma"}));

  const RegistryKey leaf = open_registry_key(root, "Gamma\\Leaf");
  ASSERT_TRUE(leaf.opened());
  EXPECT_TRUE(list_subkeys(leaf).empty());
  EXPECT_TRUE(list_subkeys(RegistryKey()).empty());
}

}  // namespace
}  // namespace quorv::organs
