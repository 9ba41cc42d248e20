/*
 * Starts the link thread and builds on its stack the platform, the desktop facts and the distress
 * listener that the endless tick loop works with. The starter only hands over its share of the
 * link.
 */
#include "app/quorv-app/link/desktop_facts_win.hpp"
#include "app/quorv-app/link/guard_peer_win.hpp"
#include "app/quorv-app/link/link_platform_win.hpp"
#include "app/quorv-app/link/link_thread.hpp"
#include "canal/guard_server_win.hpp"
#include "canal/pipe_name.hpp"
#include "sys/thread.hpp"

namespace quorv::app {
namespace {

constexpr std::size_t kLinkThreadStack = 256 * 1024;

}  // namespace

// The loop never returns, so these locals are never destroyed and the references that LinkThread
// keeps stay valid.
void link_loop(std::shared_ptr<Link> link) {
  Win32LinkPlatform platform(canal::pipe_name(), guard_path_beside_console(), canal::guard_account_rule());
  Win32DesktopFacts desktop;
  LinkThread thread(*link, platform, desktop, start_distress_listener());
  for (;;) thread.tick();
}

std::expected<void, std::string> start_link_thread(std::shared_ptr<Link> link) {
  auto started =
      sys::start_named_thread("quorv-canal-console", kLinkThreadStack, [link = std::move(link)] { link_loop(link); });
  if (!started) return std::unexpected(std::string("le fil du canal doit demarrer"));
  return {};
}

}  // namespace quorv::app
