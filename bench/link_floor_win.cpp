// The floor the idle console is measured against: a client that does only the
// link's exchanges with the guard at the link's rate (Presence from the
// desktop's facts, then Frame, every tick) and nothing with the snapshot it
// receives. Installed as Quorvane.exe beside the guard, it is served as the
// console. With --sans-bureau its Presence reads nothing from the desktop:
// the exchanges alone.
#include <string_view>

#include "app/quorv-app/link/desktop_facts_win.hpp"
#include "app/quorv-app/link/guard_peer_win.hpp"
#include "app/quorv-app/link/link_platform_win.hpp"
#include "app/quorv-app/link/link_thread.hpp"
#include "app/quorv-app/link/presence.hpp"
#include "canal/guard_server_win.hpp"
#include "canal/pipe_name.hpp"

int main(int argc, char** argv) {
  using namespace quorv;
  const bool read_desktop = !(argc > 1 && std::string_view(argv[1]) == "--sans-bureau");
  app::Win32LinkPlatform platform(canal::pipe_name(), app::guard_path_beside_console(), canal::guard_account_rule());
  app::Win32DesktopFacts desktop;
  std::unique_ptr<app::GuardConnection> connection;
  for (;;) {
    const auto tick_start = platform.now();
    if (!connection) connection = platform.connect();
    if (connection &&
        (!connection->exchange(read_desktop ? app::read_presence(desktop) : canal::requests::Presence{}) ||
         !connection->exchange(canal::requests::Frame{})))
      connection.reset();
    const auto elapsed = platform.now() - tick_start;
    if (elapsed < app::kLinkTick) platform.sleep_for(app::kLinkTick - elapsed);
  }
}
