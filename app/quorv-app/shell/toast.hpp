#pragma once
// A notification of the system (a toast) with the console's identity
// (Windows build only).
#include <functional>
#include <string>

namespace quorv::app {

// Shows a toast with a title and a body under the console's application id,
// in the order of show_toast_on: the calling thread enters an apartment, the
// id is registered for the user if it is not yet, then the notification is
// shown. A click on it calls `on_click` (from a thread of the system's
// choosing). False when no toast could be shown.
bool show_toast(const std::string& title, const std::string& body, std::function<void()> on_click);

}  // namespace quorv::app
