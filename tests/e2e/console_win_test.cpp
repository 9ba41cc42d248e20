// The console Quorvane.exe as the user starts it, beside a stand-in guard that
// prints what reaches its pipe, with a stand-in Edge registered for the user
// that notes each window it is asked to open. A test client speaks to the
// page host over loopback as the page does. The tray needs a display
// (xvfb-run).
#include <winsock2.h>

#include <ws2tcpip.h>

#include <gtest/gtest.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/quorv-app/shell/console_main.hpp"
#include "app/quorv-app/shell/console_place.hpp"
#include "sys/utf.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/console_page.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/support/wait.hpp"

namespace quorv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr wchar_t kEdgeAppPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

using Reply = testing::HttpReply;
using testing::http_exchange;
using testing::read_all;

class Console : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    if (!std::getenv("DISPLAY")) return;  // SetUp says why
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = fs::path(temp) / ("quorv-console-" + std::to_string(GetCurrentProcessId()));
    testing::remove_leftover(folder_);
    fs::create_directories(folder_);
    fs::copy_file(testing::program_from_env("QUORV_CONSOLE_EXE"), folder_ / "Quorvane.exe");
    fs::copy_file(testing::program_from_env("QUORV_RECORDING_GUARD"), folder_ / "quorv-guard.exe");
    browser_log_ = folder_ / "browser.log";
    const std::wstring browser = fs::path(testing::program_from_env("QUORV_FAKE_BROWSER")).native();
    RegSetKeyValueW(HKEY_CURRENT_USER, kEdgeAppPath, nullptr, REG_SZ, browser.c_str(),
                    static_cast<DWORD>((browser.size() + 1) * sizeof(wchar_t)));
    wchar_t* local = nullptr;
    SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local);
    data_dir_ = fs::path(local) / "com.quorvane.console";
    CoTaskMemFree(local);

    guard_ = new testing::RunningProgram((folder_ / "quorv-guard.exe").string(), {});
    guard_ready_ = guard_->wait_for_output("ready");
    console_ = start_console("--en-icone");
  }

  static void TearDownTestSuite() {
    delete console_;
    delete guard_;
    console_ = nullptr;
    guard_ = nullptr;
    RegDeleteKeyW(HKEY_CURRENT_USER, kEdgeAppPath);
    if (!folder_.empty()) testing::remove_leftover(folder_);
  }

  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the console's tray needs a display: run under xvfb-run";
    ASSERT_TRUE(guard_ready_) << guard_->output();
    ASSERT_NE(port_, 0) << "no address file from the console";
  }

  static std::map<std::string, std::string> console_env() {
    return {{"QUORV_WINE_GUARD_ANY_ACCOUNT", "1"}, {"QUORV_FAKE_BROWSER_LOG", browser_log_.string()}};
  }

  // Starts the console and waits for the address file of its run.
  static testing::RunningProgram* start_console(const std::string& option) {
    std::error_code ignored;
    fs::remove(data_dir_ / "adresse", ignored);
    auto* console = new testing::RunningProgram((folder_ / "Quorvane.exe").string(), {option}, console_env());
    port_ = 0;
    std::optional<testing::ConsoleAddress> address;
    testing::wait_until("the console's address file", [&] {
      address = testing::read_console_address(data_dir_ / "adresse");
      return address || !console->running();
    });
    if (!address) return console;
    origin_ = address->origin;
    secret_ = address->secret;
    port_ = address->port;
    return console;
  }

  static std::string host() { return origin_.substr(7); }

  static Reply post(const std::string& target, const std::string& body, const std::string& key,
                    const std::string& host_name, const std::string& origin) {
    std::string request =
        "POST " + target + " HTTP/1.1\r\nHost: " + host_name + "\r\nContent-Type: application/json\r\n";
    if (!origin.empty()) request += "Origin: " + origin + "\r\n";
    if (!key.empty()) request += "X-Quorv-Key: " + key + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return http_exchange(port_, request);
  }
  static Reply invoke(const std::string& body) { return post("/invoke", body, secret_, host(), origin_); }

  static inline fs::path folder_, browser_log_, data_dir_;
  static inline testing::RunningProgram* guard_ = nullptr;
  static inline testing::RunningProgram* console_ = nullptr;
  static inline bool guard_ready_ = false;
  static inline std::uint16_t port_ = 0;
  static inline std::string origin_, secret_;
};

bool fake_browser_running() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  bool found = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry))
    found = _wcsicmp(entry.szExeFile, L"quorv_fake_browser.exe") == 0;
  CloseHandle(snapshot);
  return found;
}

// The stand-in browser's file appears before its line is written: a line
// counts once its newline is there.
std::size_t lines_in(const fs::path& path) {
  const std::string text = read_all(path);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The tests below run in this order on one console.

TEST_F(Console, StartedInTheTrayItServesThePageWithoutOpeningIt) {
  const Reply page = http_exchange(port_, "GET / HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(page.has("Content-Encoding: br")) << page.head;
  EXPECT_TRUE(page.has("Content-Type: text/html; charset=utf-8")) << page.head;
  EXPECT_NE(page.head.find("\r\nContent-Security-Policy: default-src 'self'; style-src 'self' 'unsafe-inline'; "
                           "script-src 'self' 'sha256-"),
            std::string::npos)
      << page.head;
  EXPECT_NE(page.head.find("; img-src 'self' data:; connect-src 'self' ipc: " + origin_ + "\r\n"), std::string::npos);
  EXPECT_FALSE(page.body.empty());
  // The bridge answers on the console's loop, which runs only once its start,
  // where a window would be asked for, is done: a browser started then is
  // still running or has written its line.
  EXPECT_EQ(invoke(R"({"cmd":"lire_etat","args":{}})").status, 200);
  EXPECT_FALSE(fake_browser_running());
  EXPECT_FALSE(fs::exists(browser_log_)) << read_all(browser_log_);
  EXPECT_TRUE(console_->running()) << console_->output();
}

// The console's hidden window, which the tray icon's clicks reach.
HWND console_window(DWORD pid) {
  for (HWND w = FindWindowExW(nullptr, nullptr, L"Quorvane.Console", nullptr); w != nullptr;
       w = FindWindowExW(nullptr, w, L"Quorvane.Console", nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == pid) return w;
  }
  return nullptr;
}

TEST_F(Console, ADoubleClickOnTheTrayIconOpensThePageAndOpensItAgainOnceItsWindowHasGone) {
  const HWND window = console_window(console_->pid());
  ASSERT_NE(window, nullptr);
  constexpr UINT kTrayMessage = 0x8000 + 2;
  ASSERT_TRUE(PostMessageW(window, kTrayMessage, 0, WM_LBUTTONDBLCLK));
  testing::wait_until("the page's window", [] { return lines_in(browser_log_) == 1; });
  EXPECT_NE(read_all(browser_log_).find("--app=\"" + origin_ + "/#k=" + secret_ + "\""), std::string::npos)
      << read_all(browser_log_);

  // The user closed the window: the next double click opens a new one.
  testing::wait_until("the page's window to close", [] { return !fake_browser_running(); });
  ASSERT_TRUE(PostMessageW(window, kTrayMessage, 0, WM_LBUTTONDBLCLK));
  testing::wait_until("the page's second window", [] { return lines_in(browser_log_) == 2; });
  testing::wait_until("the second window to close", [] { return !fake_browser_running(); });
  fs::remove(browser_log_);
  EXPECT_TRUE(console_->running());
}

TEST_F(Console, TheBridgeRefusesCallsWithoutTheSecretOrFromElsewhere) {
  const std::string state = R"({"cmd":"lire_etat","args":{}})";
  const Reply refused[] = {
      post("/invoke", state, "", host(), origin_),
      post("/invoke", state, std::string(64, '0'), host(), origin_),
      post("/invoke", state, secret_, "localhost:" + std::to_string(port_), origin_),
      post("/invoke", state, secret_, host(), "http://127.0.0.1"),
      post("/invoke", state, secret_, host(), ""),
  };
  for (const Reply& r : refused) {
    EXPECT_EQ(r.status, 403) << r.head;
    EXPECT_TRUE(r.body.empty());
  }
  const Reply unknown = invoke(R"({"cmd":"x","args":{}})");
  EXPECT_EQ(unknown.status, 200);
  EXPECT_EQ(unknown.body, R"({"err":"Command x not found"})");
  const Reply hide = post("/window", R"({"op":"hide"})", secret_, host(), origin_);
  EXPECT_TRUE(nlohmann::json::parse(hide.body).contains("err")) << hide.body;
  EXPECT_EQ(post("/window", R"({"op":"minimize"})", secret_, host(), origin_).body, R"({"ok":null})");
}

TEST_F(Console, TheStateCarriesTheGuardsSnapshotAndTheLinksHealthAndAnAnswerReachesTheGuard) {
  nlohmann::json state;
  testing::wait_until("the guard's snapshot through a link that is up", [&] {
    const Reply r = invoke(R"({"cmd":"lire_etat","args":{}})");
    if (r.status != 200) return false;
    state = nlohmann::json::parse(r.body, nullptr, false);
    return state.contains("ok") && state["ok"].contains("mesh") && state["ok"]["link"]["up"] == true;
  });
  EXPECT_EQ(state["ok"]["mesh"]["organs"], 3);
  EXPECT_EQ(state["ok"]["link"]["ever"], true);
  EXPECT_EQ(state["ok"]["link"]["stale"], false);

  EXPECT_EQ(invoke(R"({"cmd":"repondre","args":{"pid":4321,"mine":true,"remember":false}})").body, R"({"ok":null})");
  EXPECT_TRUE(guard_->wait_for_output(R"(Answer {"Answer":{"pid":4321,"mine":true,"remember":false)"))
      << guard_->output();
}

// The first console answers each later start, also one run as a standard user.
TEST_F(Console, ASecondStartBringsTheFirstOnesWindowUpAndEndsWithZero) {
  for (const testing::RunAs account : {testing::RunAs::Self, testing::RunAs::StandardUser}) {
    SCOPED_TRACE(account == testing::RunAs::Self ? "as the test's own account" : "as a standard user");
    const auto second = testing::run_program((folder_ / "Quorvane.exe").string(), {}, console_env(), account);
    EXPECT_EQ(second.exit_code, 0) << second.out;
    testing::wait_until("the first console to open its window", [] { return lines_in(browser_log_) == 1; });
    const std::string line = read_all(browser_log_);
    EXPECT_NE(line.find("--app=\"" + origin_ + "/#k=" + secret_ + "\""), std::string::npos) << line;
    EXPECT_NE(line.find("--user-data-dir="), std::string::npos) << line;
    EXPECT_NE(line.find("--disable-background-networking"), std::string::npos) << line;
    EXPECT_TRUE(console_->running());
    testing::wait_until("the page's window to close", [] { return !fake_browser_running(); });
    fs::remove(browser_log_);
  }
}

TEST_F(Console, RestartedItKeepsItsPortAndOnlyTheExactOptionStartsHidden) {
  const std::uint16_t first_port = port_;
  const std::string first_secret = secret_;
  delete console_;
  console_ = nullptr;
  std::error_code ignored;
  fs::remove(browser_log_, ignored);
  console_ = start_console("--EN-ICONE");
  ASSERT_NE(port_, 0) << console_->output();
  EXPECT_EQ(port_, first_port);
  EXPECT_NE(secret_, first_secret);
  testing::wait_until("a window for --EN-ICONE", [] { return lines_in(browser_log_) == 1; });
  EXPECT_NE(read_all(browser_log_).find("--app=\"" + origin_ + "/#k=" + secret_ + "\""), std::string::npos)
      << read_all(browser_log_);
  testing::wait_until("the page's window to close", [] { return !fake_browser_running(); });
}

// Wine gives a program started without a display no notification area: the
// console waits for one instead of ending, and its address goes with it.
TEST_F(Console, WithoutANotificationAreaItKeepsRunningAndItsAddressGoesWhenItEnds) {
  delete console_;
  console_ = nullptr;
  std::error_code ignored;
  fs::remove(data_dir_ / "adresse", ignored);
  auto env = console_env();
  env["DISPLAY"] = "";
  testing::RunningProgram headless((folder_ / "Quorvane.exe").string(), {"--en-icone"}, env);
  std::optional<testing::ConsoleAddress> address;
  testing::wait_until("the headless console's address", [&] {
    address = testing::read_console_address(data_dir_ / "adresse");
    return address || !headless.running();
  });
  ASSERT_TRUE(address) << headless.output();
  origin_ = address->origin;
  secret_ = address->secret;
  port_ = address->port;
  // Its loop answers once its start, the first try at the tray included, is
  // done; the tray is then tried again every two seconds. Through a few of
  // those tries, counted from there whatever the machine's pace, every
  // reading is answered.
  const std::string state = R"({"cmd":"lire_etat","args":{}})";
  testing::wait_until("the headless console's loop",
                      [&] { return invoke(state).status == 200 || !headless.running(); });
  const auto looping = std::chrono::steady_clock::now();
  testing::wait_until("a few of its tries at the tray", [&] {
    const int status = invoke(state).status;
    EXPECT_EQ(status, 200) << headless.output();
    return status != 200 || std::chrono::steady_clock::now() - looping > 3 * 2s;
  });
  ASSERT_TRUE(headless.running()) << headless.output();

  EXPECT_EQ(invoke(R"({"cmd":"quitter_application","args":{}})").status, 200);
  headless.wait_for_exit();
  EXPECT_FALSE(fs::exists(data_dir_ / "adresse"));
}

// A message box of the process, once it shows one.
HWND message_box_of(DWORD pid) {
  for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w != nullptr;
       w = FindWindowExW(nullptr, w, L"#32770", nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == pid) return w;
  }
  return nullptr;
}

// The console's data folder, where a run writes its page's address.
fs::path console_data_folder() {
  wchar_t* local = nullptr;
  SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local);
  const fs::path folder = fs::path(local) / "com.quorvane.console";
  CoTaskMemFree(local);
  return folder;
}

// Runs after the suite above, with no console left. A program of the user took
// the console's place first and answers nothing. A mutex or an event under the
// place's name holds it: the console says so and ends with its own code, where
// it used to end with 0 as if a console were running, or run beside whatever
// made the event. A link there to a folder that does not exist holds nothing:
// no mutex can be made under that name, and the console runs without one.
TEST(ConsolePlace, HeldByAProgramThatDoesNotAnswerTheStartSaysSoAndFailsElseItRunsUnguarded) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the console's message box needs a display: run under xvfb-run";
  struct Squatter {
    const char* what;
    std::string kind;
    bool holds_the_place;
  };
  const Squatter squatters[] = {{"a mutex", "mutex", true}, {"an event", "event", true}, {"a link", "link", false}};
  const fs::path address_file = console_data_folder() / "adresse";
  for (const Squatter& squatting : squatters) {
    SCOPED_TRACE(squatting.what);
    testing::RunningProgram squatter(testing::program_from_env("QUORV_MUTEX_SQUATTER"),
                                     {"Local\\Quorvane.Console.Unique", squatting.kind}, {},
                                     testing::RunAs::StandardUser);
    ASSERT_TRUE(squatter.wait_for_output("ready")) << squatter.output();
    std::error_code ignored;
    fs::remove(address_file, ignored);
    testing::RunningProgram console(testing::program_from_env("QUORV_CONSOLE_EXE"), {"--en-icone"},
                                    {{"QUORV_WINE_GUARD_ANY_ACCOUNT", "1"}}, testing::RunAs::StandardUser);
    HWND box = nullptr;
    testing::wait_until("the console's message box, its address or its end", [&] {
      box = message_box_of(console.pid());
      return box != nullptr || testing::read_console_address(address_file) || !console.running();
    });
    if (!squatting.holds_the_place) {
      ASSERT_EQ(box, nullptr) << console.output();
      const std::optional<testing::ConsoleAddress> address = testing::read_console_address(address_file);
      ASSERT_TRUE(address) << "ended with " << console.wait_for_exit() << ": " << console.output();
      WSADATA sockets;
      ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &sockets), 0);
      const std::string body = R"({"cmd":"quitter_application","args":{}})";
      const Reply quit = http_exchange(
          address->port, "POST /invoke HTTP/1.1\r\nHost: " + address->host() + "\r\nOrigin: " + address->origin +
                             "\r\nContent-Type: application/json\r\nX-Quorv-Key: " + address->secret +
                             "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                             body);
      WSACleanup();
      ASSERT_EQ(quit.status, 200) << quit.head;
      EXPECT_EQ(console.wait_for_exit(), 0u) << console.output();
      continue;
    }
    ASSERT_NE(box, nullptr) << "ended with " << console.wait_for_exit() << ": " << console.output();
    // The box's window is there before its text: the text is waited for.
    std::wstring text;
    testing::wait_until("the message box's text", [&] {
      wchar_t shown[4096] = {};
      GetDlgItemTextW(box, 0xFFFF, shown, 4096);
      text = shown;
      return !text.empty() || !IsWindow(box);
    });
    const std::string said = app::place_unanswered_text();
    EXPECT_EQ(sys::narrow(text), said);
    EXPECT_NE(console.output().find(said), std::string::npos) << console.output();
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(console.wait_for_exit(), static_cast<std::uint32_t>(app::kConsoleExitUnanswered));
  }
}

}  // namespace
}  // namespace quorv
