#include <windows.h>
// (windows.h first)
#include <gtest/gtest.h>

#include "organs/name_resolution.hpp"

namespace quorv::organs {
namespace {

constexpr wchar_t kTestRoot[] = L"Software\\QuorvaneTests\\Interfaces";

class DnsRegistry : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot); }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot); }

  static void set(const wchar_t* interface, const wchar_t* name, const std::wstring& value) {
    const std::wstring path = std::wstring(kTestRoot) + L"\\" + interface;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
};

TEST_F(DnsRegistry, ServersOfEveryInterfaceSortedAsTextEachOnce) {
  set(L"{A1}", L"NameServer", L"8.8.8.8,192.168.1.1");
  set(L"{A1}", L"DhcpNameServer", L" 192.168.1.1 1.1.1.1 ");
  set(L"{B2}", L"NameServer", L"");
  set(L"{B2}", L"DhcpNameServer", std::wstring(600, L'9'));  // does not fit: skipped
  set(L"{C3}", L"Other", L"4.4.4.4");
  const RegistryKey interfaces = open_registry_key(RegistryRoot::current_user, "Software\\QuorvaneTests\\Interfaces");
  ASSERT_TRUE(interfaces.opened());
  EXPECT_EQ(read_dns_servers(interfaces), (std::vector<std::string>{"1.1.1.1", "192.168.1.1", "8.8.8.8"}));
  EXPECT_TRUE(read_dns_servers(RegistryKey()).empty());
}

}  // namespace
}  // namespace quorv::organs
