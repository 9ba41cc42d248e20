#pragma once
// UTF-8 is the program's text; UTF-16 exists only at the Windows call.
#include <filesystem>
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

// A path's text in UTF-8: on Windows from its UTF-16 form (path::string() would give the code page's bytes),
// elsewhere its bytes as they stand.
inline std::string path_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
  return narrow(path.native());
#else
  return path.native();
#endif
}

}  // namespace quorv::sys
