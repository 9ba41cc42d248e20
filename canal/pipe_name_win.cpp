/*
 * Reads the machine identity from the registry and turns it, or the fixed fallback, into the
 * pipe's name.
 */
#include <windows.h>

#include "canal/pipe_name.hpp"
#include "sys/utf.hpp"

namespace quorv::canal {

namespace {
constexpr DWORD kMachineIdBufferUnits = 128;
}

std::optional<std::string> read_machine_id() {
  wchar_t buffer[kMachineIdBufferUnits];
  DWORD bytes = sizeof(buffer);
  // The 64-bit view is asked for by name, so 32-bit and 64-bit programs read the same value.
  const LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                                      RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, buffer, &bytes);
  if (status != ERROR_SUCCESS) return std::nullopt;
  std::size_t units = bytes / sizeof(wchar_t);
  if (units > kMachineIdBufferUnits) units = kMachineIdBufferUnits;
  std::wstring_view text(buffer, units);
  // The reported size counts the terminating zero, which would otherwise enter the hash.
  if (const auto nul = text.find(L'\0'); nul != std::wstring_view::npos) text = text.substr(0, nul);
  return sys::narrow(text);
}

std::string pipe_name() { return pipe_name_for(read_machine_id().value_or(std::string(kUnknownMachineId))); }

}  // namespace quorv::canal
