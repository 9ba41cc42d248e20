/*
 * Turns Windows error codes into message text and reads the calling thread's last code.
 */
#include "sys/error_text.hpp"

#include <windows.h>

#include "sys/utf.hpp"

namespace quorv::sys {

std::string system_message(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  // The system allocates the text and stores its address through the cast pointer, so it must go
  // back through LocalFree. IGNORE_INSERTS leaves placeholders such as %1 as they are, since no
  // arguments are passed.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return "erreur systeme " + std::to_string(code);
  std::wstring text(buffer, length);
  LocalFree(buffer);
  // Closing full stops and spaces go too: "Access is denied.\r\n" becomes "Access is denied".
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  return narrow(text);
}

std::uint32_t last_error() { return GetLastError(); }

}  // namespace quorv::sys
