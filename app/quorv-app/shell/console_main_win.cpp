#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <future>
#include <memory>

#include "app/quorv-app/commands/dispatcher.hpp"
#include "app/quorv-app/documents/document_replies.hpp"
#include "app/quorv-app/link/link_thread.hpp"
#include "app/quorv-app/pagehost/event_hub.hpp"
#include "app/quorv-app/pagehost/page_routes.hpp"
#include "app/quorv-app/shell/autostart.hpp"
#include "app/quorv-app/shell/browser_window.hpp"
#include "app/quorv-app/shell/console_commands.hpp"
#include "app/quorv-app/shell/console_main.hpp"
#include "app/quorv-app/shell/console_place.hpp"
#include "app/quorv-app/shell/event_loop.hpp"
#include "app/quorv-app/shell/page_files.hpp"
#include "app/quorv-app/shell/page_server.hpp"
#include "app/quorv-app/shell/process_list.hpp"
#include "app/quorv-app/shell/toast.hpp"
#include "app/quorv-app/shell/tray_icon.hpp"
#include "app/quorv-app/update/update_commands.hpp"
#include "sys/app_user_model.hpp"
#include "sys/own_program.hpp"
#include "sys/thread.hpp"

namespace quorv::app {
namespace {

constexpr auto kDelayedQuit = std::chrono::milliseconds(1500);
constexpr std::string_view kCloseEvent = "quorv://fermeture";
constexpr UINT_PTR kTrayRetryTimer = 1;
constexpr UINT kTrayRetryMs = 2000;
// Broadcast to top-level windows when the taskbar is created.
const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");

// Everything the running console holds; lives until the process ends.
struct Console {
  std::shared_ptr<Link> link = std::make_shared<Link>();
  RegisteredState registered{link};
  EventLoop loop;
  EventHub events;
  std::unique_ptr<PageRoutes> routes;
  std::unique_ptr<PageServer> server;
  std::unique_ptr<BrowserWindow> browser;
  TrayIcon tray;
  TrayMenuItems tray_items;
};

Console* console = nullptr;

// Tray, window, address: what goes before the process ends on any quit path.
// The event stream ends first: a page that sees the console gone does not ask
// the browser to confirm its window's close.
void clean_up_before_exit() {
  console->tray.remove();
  console->events.close();
  console->browser->close();
  remove_address_file();
}

[[noreturn]] void exit_now(int code) {
  clean_up_before_exit();
  ExitProcess(static_cast<UINT>(code));
}

void request_exit(int code) {
  if (!console->loop.request_exit(code)) exit_now(code);
}

// Shows, unminimizes and focuses the page's window; any thread.
void show_main_window() {
  console->loop.post([] { console->browser->show(); });
}

void emit(std::string_view name, const nlohmann::json& payload) { console->events.emit(event_text(name, payload)); }

// The window shell's close request: the page asks the user what it means.
void on_close_requested() { emit(kCloseEvent, nullptr); }

class ConsolePageWindow final : public PageWindow {
 public:
  std::optional<bool> visible() override { return console->browser->visible(); }
  void post_raise(WindowRaise raise) override {
    console->loop.post([raise] {
      switch (raise) {
        case WindowRaise::Attention: console->browser->show(true); break;
        case WindowRaise::AttentionOver: console->browser->end_keep_on_top(); break;
        case WindowRaise::Questions: console->browser->show(); break;
      }
    });
  }
};

// What the console's own commands do on this machine; used on the event
// loop's thread, and off it for the long ones, which touch nothing of the
// console's own (see ConsoleServices).
class ShellServices final : public ConsoleServices {
 public:
  std::vector<ProgramEntry> running_programs() override { return running_processes(); }
  void quit() override { request_exit(0); }
  bool read_autostart() override { return read_console_autostart(); }
  std::expected<void, std::string> write_autostart(bool actif) override { return write_console_autostart(actif); }
  std::optional<std::filesystem::path> program_path() override { return sys::own_program_path(); }
  std::optional<std::string> guard_output(std::string_view option) override {
    const auto guard = guard_exe_path();
    if (!guard) return std::nullopt;
    return run_guard_for_output(*guard, option);
  }
  std::optional<ElevatedRunResult> guard_elevated(std::string_view option) override {
    const auto guard = guard_exe_path();
    if (!guard) return std::nullopt;
    return run_guard_elevated(*guard, option);
  }
  std::expected<void, std::string> hide_window() override {
    if (!console->browser->visible()) return std::unexpected(std::string("la fenetre de la page est introuvable"));
    console->browser->hide();
    return {};
  }
  void show_window() override { show_main_window(); }
  bool notify(const std::string& title, const std::string& body) override {
    return show_toast(title, body, show_main_window);
  }
  void name_tray_items(std::array<std::string, 3> texts) override { console->tray_items.texts = std::move(texts); }
  nlohmann::ordered_json mitre() override { return documents::lire_mitre_reply(); }
  std::expected<nlohmann::ordered_json, std::string> evidence() override { return documents::lire_preuve_reply(); }
  std::expected<nlohmann::ordered_json, std::string> report(std::uint64_t jours) override {
    return documents::lire_rapport_reply(jours);
  }
  nlohmann::ordered_json update_check() override { return update::to_json(update::check_update()); }
  nlohmann::ordered_json install_update() override { return update::to_json(update::installer_maj()); }
  void run_off_loop(std::function<void()> work) override {
    // Without a thread of its own the work runs here, late but answered.
    if (!sys::start_named_thread("quorv-commande", 0, work)) work();
  }
};

// The page's calls, carried to the event loop's thread and run there one at a time.
class ConsoleBridge final : public PageBridge {
 public:
  CommandResult invoke(std::string command, nlohmann::json args) override {
    auto answer = std::make_shared<std::promise<CommandResult>>();
    auto reply = answer->get_future();
    const bool posted = console->loop.post([command = std::move(command), args = std::move(args), answer]() mutable {
      const std::string name = command;
      CommandCall call(std::move(command), std::move(args),
                       [answer](CommandResult r) { answer->set_value(std::move(r)); });
      static ShellServices services;
      if (!invoke_dispatcher(call, console->registered) && !invoke_console_command(call, services))
        call.reject(command_not_found(name));
    });
    if (!posted) return std::unexpected(std::string("la console se ferme"));
    return answered(reply);
  }

  CommandResult window(WindowOp op) override {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    const bool posted = console->loop.post([op, done] {
      switch (op) {
        case WindowOp::Minimize: console->browser->minimize(); break;
        case WindowOp::ToggleMaximize: console->browser->toggle_maximize(); break;
        case WindowOp::StartDragging: break;  // the browser's own frame moves its window
        case WindowOp::Close: on_close_requested(); break;
      }
      done->set_value();
    });
    if (!posted) return std::unexpected(std::string("la console se ferme"));
    if (!answered(finished)) return std::unexpected(std::string("la console se ferme"));
    return nullptr;
  }

 private:
  // A task posted just before the loop's last message is dropped unrun when
  // the loop ends, and its promise with it: the call is told the console is
  // closing instead of throwing on the connection's thread.
  static CommandResult answered(std::future<CommandResult>& reply) {
    try {
      return reply.get();
    } catch (const std::future_error&) {
      return std::unexpected(std::string("la console se ferme"));
    }
  }
  static bool answered(std::future<void>& finished) {
    try {
      finished.get();
      return true;
    } catch (const std::future_error&) {
      return false;
    }
  }
};

void delayed_quit() {
  Sleep(static_cast<DWORD>(kDelayedQuit.count()));
  request_exit(0);
}

void on_tray_menu_event(std::string_view id) {
  if (id == "quorv.ouvrir") {
    show_main_window();
  } else if (id == "quorv.quitter") {
    request_exit(0);
  } else if (id == "quorv.arreter") {
    link_send(*console->link, canal::requests::Arret{});
    if (!sys::start_named_thread("quorv-fin-differee", 0, delayed_quit)) exit_now(kConsoleExitFailedStart);
  }
}

// Puts the icon in the notification area, and tries again every few seconds
// while there is none to take it (a shell that starts after the console).
void put_tray_icon() {
  const auto window = static_cast<HWND>(console->loop.window());
  if (console->tray.add(window, EventLoop::kTrayMessage))
    KillTimer(window, kTrayRetryTimer);
  else
    SetTimer(window, kTrayRetryTimer, kTrayRetryMs, nullptr);
}

bool on_window_message(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  // The taskbar was created anew (the shell restarted): its icons are gone.
  if ((message == taskbar_created && taskbar_created != 0) || (message == WM_TIMER && wparam == kTrayRetryTimer)) {
    put_tray_icon();
    return true;
  }
  if (message == EventLoop::kTrayMessage) {
    switch (TrayIcon::click_of(lparam)) {
      case TrayClick::LeftDouble: show_main_window(); break;
      case TrayClick::RightUp:
        if (const auto id = console->tray.choose(console->tray_items)) on_tray_menu_event(*id);
        break;
      case TrayClick::Other: break;
    }
    return true;
  }
  if (message == WM_CLOSE) {
    on_close_requested();
    return true;
  }
  return false;
}

// Shows the window each time a later start of the console asks for it; the
// answer comes from the event loop, so a start that gets none can say so.
void recall_listener() {
  const std::string stopped = serve_recalls([](std::function<void()> answer) {
    return console->loop.post([answer = std::move(answer)] {
      answer();
      console->browser->show();
    });
  });
  std::fprintf(stderr, "le rappel de la console s'arrete: %s\n", stopped.c_str());
  std::fflush(stderr);
}

bool started_hidden() {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args) return false;
  bool hidden = false;
  for (int i = 1; i < count; ++i) hidden = hidden || std::wcscmp(args[i], L"--en-icone") == 0;
  LocalFree(args);
  return hidden;
}

std::expected<void, std::string> setup_app() {
  console->link->set_window(std::make_shared<ConsolePageWindow>());
  // Made at start so the first toast finds it; a failure here is tried again
  // by that toast.
  (void)sys::register_app_user_model_id(sys::kConsoleAppUserModelId, sys::kConsoleDisplayName);
  // An elevated console still hears the shell's message.
  if (taskbar_created != 0)
    ChangeWindowMessageFilterEx(static_cast<HWND>(console->loop.window()), taskbar_created, MSGFLT_ALLOW, nullptr);
  put_tray_icon();
  if (!sys::start_named_thread("quorv-rappel", 0, recall_listener))
    return std::unexpected(std::string("le fil du rappel doit demarrer"));
  if (!started_hidden()) console->browser->show();
  return {};
}

int fail(const char* what, const std::string& why, int code) {
  remove_address_file();
  std::fprintf(stderr, "%s: %s\n", what, why.c_str());
  std::fflush(stderr);
  return code;
}

}  // namespace

int console_main() {
  if (take_console_place() == PlaceClaim::held) {
    if (recall_console(kRecallAnswerWait)) return 0;
    say_place_unanswered();
    return kConsoleExitUnanswered;
  }

  console = new Console();
  console->registered.exports = exports::system_export_effects();
  if (auto started = start_link_thread(console->link); !started)
    return fail("le fil du canal doit demarrer", started.error(), kConsoleExitFailedStart);

  const auto secret = new_page_secret();
  if (!secret) return fail("la page ne peut pas s'afficher", secret.error(), kConsoleExitNoInterface);
  const auto saved_port = read_saved_port();
  auto server = PageServer::listen(saved_port);
  if (!server) return fail("la page ne peut pas s'afficher", server.error(), kConsoleExitNoInterface);
  console->server = std::move(*server);
  if (console->server->port() != saved_port) save_port(console->server->port());
  console->routes = std::make_unique<PageRoutes>(console->server->port(), *secret);
  if (auto written = write_address_file(console->routes->address()); !written)
    return fail("la page ne peut pas s'afficher", written.error(), kConsoleExitNoInterface);
  console->browser = std::make_unique<BrowserWindow>(
      console->routes->address(), [] { return console->events.open_streams() > 0; },
      [] { return console->routes->page_locked_out(console->events); });

  if (auto created = console->loop.create(on_window_message); !created)
    return fail("l'application Quorvane doit demarrer", created.error(), kConsoleExitFailedStart);
  static ConsoleBridge bridge;
  if (auto served = console->server->serve(*console->routes, bridge, console->events); !served)
    return fail("l'application Quorvane doit demarrer", served.error(), kConsoleExitFailedStart);
  if (auto ready = setup_app(); !ready)
    return fail("la console ne peut pas s'installer", ready.error(), kConsoleExitFailedStart);

  const int code = console->loop.run();
  exit_now(code);
}

}  // namespace quorv::app
