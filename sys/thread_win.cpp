#include "sys/thread.hpp"

#include <windows.h>

#include <memory>

#include "sys/utf.hpp"

namespace quorv::sys {
namespace {

struct ThreadStart {
  std::wstring name;
  std::function<void()> body;
};

// SetThreadDescription exists from Windows 10 1607 on and MinGW's headers lack
// it, so it is looked up at run time; without it the thread stays unnamed.
void name_current_thread(const std::wstring& name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set_description != nullptr) set_description(GetCurrentThread(), name.c_str());
}

DWORD WINAPI thread_entry(void* raw) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
  name_current_thread(start->name);
  start->body();
  return 0;
}

}  // namespace

std::expected<Handle, std::uint32_t> start_named_thread(std::string name, std::size_t stack_reserve,
                                                         std::function<void()> body) {
  auto start = std::make_unique<ThreadStart>(ThreadStart{widen(name), std::move(body)});
  HANDLE thread = CreateThread(nullptr, stack_reserve, thread_entry, start.get(), STACK_SIZE_PARAM_IS_A_RESERVATION,
                               nullptr);
  if (thread == nullptr) return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
  start.release();  // the thread owns it now
  return Handle(thread);
}

}  // namespace quorv::sys
