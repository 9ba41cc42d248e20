/*
 * Looks for the runtime's version in three registry keys, the machine's two before the user's, and
 * returns the first plausible one; a key that is missing or holds an unusable value passes the
 * search on.
 */
#include <windows.h>

#include "app/quorv-app/shell/webview2.hpp"
#include "sys/utf.hpp"

namespace quorv::app {
namespace {

constexpr wchar_t kClient[] = L"\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

std::optional<std::string> version_value(HKEY root, const std::wstring& key) {
  wchar_t text[128];
  // In bytes: 256 for 128 wide characters. A longer value fails the read and counts as none.
  DWORD size = sizeof text;
  if (RegGetValueW(root, key.c_str(), L"pv", RRF_RT_REG_SZ, nullptr, text, &size) != 0) return std::nullopt;
  std::string version = sys::narrow(text);
  if (!plausible_runtime_version(version)) return std::nullopt;
  return version;
}

}  // namespace

std::optional<std::string> webview2_version() {
  const std::wstring keys[] = {std::wstring(L"SOFTWARE\\WOW6432Node") + kClient, std::wstring(L"SOFTWARE") + kClient};
  for (const std::wstring& key : keys) {
    if (auto version = version_value(HKEY_LOCAL_MACHINE, key)) return version;
  }
  return version_value(HKEY_CURRENT_USER, std::wstring(L"Software") + kClient);
}

}  // namespace quorv::app
