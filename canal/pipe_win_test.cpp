/*
 * Exercises the Windows pipe code against the real registry and real named pipes. The registry
 * tests redirect HKEY_LOCAL_MACHINE for the process and check which pipe name follows from each
 * stored identity. The connection test plays both ends itself: a server instance made by hand
 * meets clients from connect_pipe_client. Its steps build on each other, since the name must first
 * be free, then held by one client, and at last closed from the server end.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "canal/pipe.hpp"
#include "canal/pipe_name.hpp"
#include "sys/utf.hpp"

namespace quorv::canal {
namespace {

// Points this process's HKEY_LOCAL_MACHINE at a scratch key, so the machine
// identity can be changed without touching the prefix other tests share.
class MachineIdFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\QuorvaneTests\\FakeHklm", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &fake_, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, fake_), ERROR_SUCCESS);
  }
  void TearDown() override {
    // Passing null restores the real key. It goes first, so that nothing is still redirected to a
    // key that is being closed and deleted.
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(fake_);
    // The "absent" check relies on finding no MachineGuid left by an earlier test or run.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\QuorvaneTests\\FakeHklm");
  }
  void set_guid(const std::wstring& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(fake_, L"SOFTWARE\\Microsoft\\Cryptography", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // The byte count includes the NUL: 127 units take 256 bytes, 128 units take 258.
    RegSetValueExW(key, L"MachineGuid", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  HKEY fake_ = nullptr;
};

// The first check has to run before any set_guid, as it needs the value absent. Each later step
// overwrites the value before it, so the test passes only if pipe_name reads the identity afresh
// on each call.
TEST_F(MachineIdFixture, FallsBackWhenTheIdentityCannotBeRead) {
  const std::string fallback = pipe_name_for(kUnknownMachineId);
  EXPECT_EQ(pipe_name(), fallback) << "absent";

  set_guid(std::wstring(127, L'a'));
  EXPECT_EQ(pipe_name(), pipe_name_for(std::string(127, 'a'))) << "127 units fit with their NUL";

  set_guid(std::wstring(128, L'a'));
  EXPECT_EQ(pipe_name(), fallback) << "128 units do not fit";

  set_guid(L"");
  EXPECT_EQ(pipe_name(), pipe_name_for("")) << "empty is used as it is";

  set_guid(L"\u00e9t\u00e9-1");
  EXPECT_EQ(pipe_name(), pipe_name_for("\xC3\xA9t\xC3\xA9-1"));
}

// The hex part starts at offset 14 and fills the other 16 characters.
TEST(MachineId, RealIdentityGivesA30CharacterName) {
  const std::string name = pipe_name();
  ASSERT_EQ(name.size(), 30u);
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 14), std::string::npos);
}

std::wstring test_pipe_name() { return L"\\\\.\\pipe\\quorv-test-" + std::to_wstring(GetCurrentProcessId()); }

// The limit of one instance is what lets the test find the pipe busy.
HANDLE make_server_instance(const std::wstring& name) {
  return CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                          4096, 4096, 0, nullptr);
}

TEST(PipeConnection, UnreachableBusyAndPeerIdentity) {
  const std::wstring name = test_pipe_name();
  const std::string name8 = sys::narrow(name);

  auto none = connect_pipe_client(name8);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), ChannelError::unreachable());

  HANDLE server = make_server_instance(name);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  auto client = connect_pipe_client(name8);
  ASSERT_TRUE(client.has_value()) << client.error().text();
  EXPECT_FALSE(client->server);

  // The single instance is taken: the next client is told so at once.
  auto second = connect_pipe_client(name8);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), ChannelError::busy());

  PipeHandle server_end{sys::Handle(server), true};
  // Both ends live in this process, so the client's id is our own.
  EXPECT_EQ(pipe_client_pid(server_end), GetCurrentProcessId());

  const auto image = peer_image_path(GetCurrentProcessId());
  ASSERT_TRUE(image.has_value());
  wchar_t own[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH);
  EXPECT_TRUE(same_path(*image, sys::narrow(std::wstring_view(own, n)))) << *image;

  // Closing the server end drops the client: its next read fails.
  close_pipe(std::move(server_end));
  char byte = 0;
  DWORD read = 0;
  EXPECT_FALSE(ReadFile(client->handle.get(), &byte, 1, &read, nullptr));
  close_pipe(std::move(*client));
}

TEST(PeerImagePath, NoneForAProcessThatDoesNotExist) { EXPECT_FALSE(peer_image_path(0xFFFFFFF0u).has_value()); }

}  // namespace
}  // namespace quorv::canal
