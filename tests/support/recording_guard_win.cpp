// Test helper, copied beside the console as quorv-guard.exe: serves the
// guard's pipe to one client after another, prints each request it reads
// ("<variant> <request JSON>"), answers Frame with a small snapshot and
// everything else with Deposited. Prints "ready" once the pipe exists. Its
// pipe has the guard's access list and owner, as the console checks.
#include <windows.h>
// (windows.h first)
#include <sddl.h>

#include <cstdio>

#include "canal/frame.hpp"
#include "canal/guard_reply.hpp"
#include "canal/pipe_name.hpp"
#include "canal/request.hpp"
#include "guard/channel_server.hpp"
#include "sys/utf.hpp"

namespace {

constexpr char kSnapshot[] = R"({"mesh":{"organs":3},"distress":{"modifiers":7,"vk":65},"surface":false})";

bool read_exact(HANDLE pipe, char* out, DWORD size) {
  while (size > 0) {
    DWORD got = 0;
    if (!ReadFile(pipe, out, size, &got, nullptr) || got == 0) return false;
    out += got;
    size -= got;
  }
  return true;
}

bool write_frame(HANDLE pipe, const std::string& body) {
  const std::uint32_t n = static_cast<std::uint32_t>(body.size());
  const char head[4] = {char(n & 0xff), char((n >> 8) & 0xff), char((n >> 16) & 0xff), char((n >> 24) & 0xff)};
  std::string frame(head, 4);
  frame += body;
  DWORD written = 0;
  return WriteFile(pipe, frame.data(), static_cast<DWORD>(frame.size()), &written, nullptr) && written == frame.size();
}

}  // namespace

int main() {
  using namespace quorv;
  const std::wstring name = sys::widen(canal::pipe_name());
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(guard::kChannelSddl, SDDL_REVISION_1, &descriptor, nullptr))
    return 2;
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  bool announced = false;
  for (;;) {
    HANDLE pipe =
        CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, &attributes);
    if (pipe == INVALID_HANDLE_VALUE) return 2;
    if (!announced) {
      std::printf("ready\n");
      std::fflush(stdout);
      announced = true;
    }
    if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
      for (;;) {
        unsigned char head[4];
        if (!read_exact(pipe, reinterpret_cast<char*>(head), 4)) break;
        const std::uint32_t n = head[0] | (head[1] << 8) | (head[2] << 16) | (std::uint32_t(head[3]) << 24);
        if (n > canal::kMaxFrameBytes) break;
        std::string body(n, '\0');
        if (!read_exact(pipe, body.data(), n)) break;
        const auto request = canal::parse_request(body);
        if (!request) break;
        std::printf("%s %s\n", std::string(canal::kRequestVariantNames[request->index()]).c_str(), body.c_str());
        std::fflush(stdout);
        const bool frame = std::holds_alternative<canal::requests::Frame>(*request);
        const auto reply = frame ? canal::GuardReply::frame(std::string(kSnapshot)) : canal::GuardReply::deposited();
        if (!write_frame(pipe, canal::write_guard_reply(reply))) break;
      }
    }
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
  }
}
