/*
 * Keeps one per-user registry key per id: registering reads the stored name first and writes only
 * when it differs, removing deletes the whole key, and both build the path the same way and turn a
 * failed status into text.
 */
#include "sys/app_user_model.hpp"

#include <windows.h>

#include <vector>

#include "sys/error_text.hpp"

namespace quorv::sys {
namespace {

constexpr wchar_t kDisplayNameValue[] = L"DisplayName";

std::wstring key_path(std::wstring_view id) { return L"Software\\Classes\\AppUserModelId\\" + std::wstring(id); }

std::unexpected<std::string> failure(LSTATUS status) {
  return std::unexpected(system_message(static_cast<std::uint32_t>(status)));
}

bool holds_display_name(const std::wstring& path, std::wstring_view display_name) {
  // Room for the name, its terminator and one spare character: 8 characters give 10, or 20 bytes.
  // A longer stored value fails the read and so counts as different.
  std::vector<wchar_t> text(display_name.size() + 2, L'\0');
  DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), kDisplayNameValue, RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
      ERROR_SUCCESS)
    return false;
  return std::wstring_view(text.data()) == display_name;
}

}  // namespace

std::expected<void, std::string> register_app_user_model_id(std::wstring_view id, std::wstring_view display_name) {
  const std::wstring path = key_path(id);
  if (holds_display_name(path, display_name)) return {};
  // The view need not end in a null, which the registry string needs; the copy supplies it.
  const std::wstring name(display_name);
  // Creates the key when absent; the size is in bytes and includes the terminator.
  const LSTATUS status = RegSetKeyValueW(HKEY_CURRENT_USER, path.c_str(), kDisplayNameValue, REG_SZ, name.c_str(),
                                         static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) return failure(status);
  return {};
}

std::expected<void, std::string> remove_app_user_model_id(std::wstring_view id) {
  // With a subkey named, the key itself goes with everything below it.
  const LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, key_path(id).c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return failure(status);
  return {};
}

}  // namespace quorv::sys
