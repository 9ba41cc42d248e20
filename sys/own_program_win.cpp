/*
 * Asks Windows for the path of the running executable.
 */
#include "sys/own_program.hpp"

#include <windows.h>

#include <string>

namespace quorv::sys {

std::optional<std::filesystem::path> own_program_path() {
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A count equal to the buffer's size means the path was cut short, so it is refused.
  if (n == 0 || n >= buffer.size()) return std::nullopt;
  buffer.resize(n);
  return std::filesystem::path(buffer);
}

}  // namespace quorv::sys
