#pragma once
// The console's application user model id and its registration for the
// current user: Windows shows a toast of a program that is not packaged only
// under an id registered this way (Windows build only).
#include <expected>
#include <string>
#include <string_view>

namespace quorv::sys {

// The console's id, under which its toasts are shown.
inline constexpr std::wstring_view kConsoleAppUserModelId = L"com.quorvane.console";
// The name Windows shows above the console's toasts.
inline constexpr std::wstring_view kConsoleDisplayName = L"Quorvane";

// Writes HKCU\Software\Classes\AppUserModelId\<id> with its DisplayName;
// nothing is written when it already holds that name. The error is the
// system's text.
std::expected<void, std::string> register_app_user_model_id(std::wstring_view id, std::wstring_view display_name);

// Deletes that key and what it holds; a key already gone counts as deleted.
std::expected<void, std::string> remove_app_user_model_id(std::wstring_view id);

}  // namespace quorv::sys
