#pragma once
// A notification of the system (a toast) with the console's identity
// (Windows build only).
#include <functional>
#include <string>
#include <string_view>

namespace quorv::app {

// The console's application identity, under which its toasts are shown.
inline constexpr std::wstring_view kConsoleAppId = L"com.quorvane.console";

// Shows a toast with a title and a body; a click on it calls `on_click` (from
// a thread of the system's choosing). False when no toast could be shown.
bool show_toast(const std::string& title, const std::string& body, std::function<void()> on_click);

}  // namespace quorv::app
