#pragma once
// UTF-8 is the program's text; UTF-16 exists only at the Windows call.
#include <string>
#include <string_view>

namespace quorv::sys {

// Invalid input (an unpaired surrogate, a malformed UTF-8 sequence) becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);

#ifdef _WIN32
// wchar_t is a UTF-16 unit on Windows.
inline std::wstring widen(std::string_view text) {
  std::u16string u = utf8_to_utf16(text);
  return std::wstring(u.begin(), u.end());
}
inline std::string narrow(std::wstring_view text) {
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}
#endif

}  // namespace quorv::sys
