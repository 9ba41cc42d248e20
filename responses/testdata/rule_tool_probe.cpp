// Stands in for netsh in the launcher's tests: exits with the code given
// first, after printing its other arguments one per line ("echo"), or after
// filling both output pipes well beyond their buffers ("flood"); or hangs for
// an hour with its pipes open ("hang"); or after starting a copy of itself
// that hangs with the same pipes, whose process id it prints ("linger"); or
// with 1 when the handle whose value follows is open in it ("holds").
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <windows.h>

int main(int argc, char** argv) {
  if (argc < 3) return 100;
  const int code = std::atoi(argv[1]);
  if (std::strcmp(argv[2], "hang") == 0) {
    std::this_thread::sleep_for(std::chrono::hours(1));
    return code;
  }
  if (std::strcmp(argv[2], "linger") == 0) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"probe 0 hang";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Inheriting handles hands the copy this program's standard handles.
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) return 101;
    std::printf("%lu\n", process.dwProcessId);
    return code;
  }
  if (std::strcmp(argv[2], "holds") == 0 && argc > 3) {
    DWORD flags = 0;
    const auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(argv[3], nullptr, 10)));
    return GetHandleInformation(handle, &flags) ? 1 : code;
  }
  if (std::strcmp(argv[2], "flood") == 0) {
    const std::string block(64 * 1024, 'e');
    for (int i = 0; i < 16; ++i) std::fwrite(block.data(), 1, block.size(), stderr);
    const std::string out(64 * 1024, 'o');
    for (int i = 0; i < 16; ++i) std::fwrite(out.data(), 1, out.size(), stdout);
    return code;
  }
  for (int i = 3; i < argc; ++i) std::printf("[%s]\n", argv[i]);
  std::fprintf(stderr, "  done\r\n");
  return code;
}
