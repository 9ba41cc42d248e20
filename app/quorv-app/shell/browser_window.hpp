#pragma once
// The page's window: an app-mode window of the system's Edge that the console
// starts on the page's address with a profile folder of its own and keeps; or,
// where Edge is missing, whatever the system's handler for web addresses opens
// (the console then cannot act on it). Used on the event loop's thread, but
// for visible(), which any thread may read.
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/quorv-app/pagehost/page_routes.hpp"
#include "sys/handle.hpp"

namespace quorv::app {

// The page's browser arguments: nothing of the browser reaches outside the machine.
inline constexpr std::string_view kWebviewBrowserArguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,AutofillServerCommunication,OptimizationHints,"
    "MediaRouter,Translate,msEdgeTranslate --disable-background-networking --disable-component-update "
    "--disable-domain-reliability --disable-sync --no-pings --disable-client-side-phishing-detection "
    "--disable-crash-reporter --no-first-run";

// Edge's command line for the page: its program, --app, the profile, the size
// and the browser arguments.
std::wstring edge_command_line(const std::wstring& edge, const std::string& address, const std::wstring& profile);

class BrowserWindow {
 public:
  // `page_connected` tells whether the page reads its event stream now, which
  // is how a page opened by the system's handler is known to be open;
  // `page_locked_out` whether the page has lost the run's secret.
  BrowserWindow(std::string address, std::function<bool()> page_connected, std::function<bool()> page_locked_out)
      : address_(std::move(address)),
        page_connected_(std::move(page_connected)),
        page_locked_out_(std::move(page_locked_out)) {}

  // Shows, unminimizes and focuses the window; starts it when it is closed,
  // and starts a fresh one when its page can no longer reach the console.
  void show(bool keep_on_top = false);
  void end_keep_on_top();
  void hide();
  void minimize();
  void toggle_maximize();
  // Every quit path closes the window the console opened.
  void close();
  // None without an Edge window the console can see.
  [[nodiscard]] std::optional<bool> visible() const;

 private:
  void* find_window() const;
  bool start_edge();
  void replace_window(void* window);

  std::string address_;
  std::function<bool()> page_connected_;
  std::function<bool()> page_locked_out_;
  sys::Handle edge_process_;
  std::atomic<std::uint32_t> edge_pid_{0};
};

}  // namespace quorv::app
