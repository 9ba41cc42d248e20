// The guard as a real service under the system's service manager, driven by
// its own command line from another process.
#include <gtest/gtest.h>
#include <windows.h>
// aclapi.h and sddl.h need the types of windows.h first.
#include <aclapi.h>
#include <sddl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "canal/stop_event.hpp"
#include "sys/app_user_model.hpp"
#include "sys/utf.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/process_threads.hpp"
#include "tests/support/sandbox.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/support/wait.hpp"

namespace quorv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Installs, suspends, resumes and removes the guard as the Windows service QuorvaneCore through
// its own command line, then checks the outcome through the service manager's API. The service
// tests run a copy of the guard kept in a restricted folder, made once and shared. The service is
// state of the whole machine, so the fixture clears it before and after each test, and the tests
// must not run side by side. Starts and stops take time, so most state checks poll first. The last
// test needs no service: it plays the running substrate by holding the stop event itself.
std::string built_guard() { return testing::program_from_env("QUORV_GUARD_EXE"); }

// A copy of the guard in `folder`, the folder set to `sddl`.
std::filesystem::path guard_copy_in(const std::filesystem::path& folder, const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    // dacl points into descriptor and is no copy, so descriptor may be freed only after the list
    // has been applied.
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    std::wstring path = folder.wstring();
    // The PROTECTED flag cuts off the entries inherited from the parent folder, so the folder's
    // access is what sddl says and no more.
    SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                          nullptr, nullptr, dacl, nullptr);
    LocalFree(descriptor);
  }
  // Copied after the access list is set, so that a new file inherits the folder's entries.
  std::filesystem::copy_file(built_guard(), folder / "quorv-guard.exe",
                             std::filesystem::copy_options::overwrite_existing);
  return folder / "quorv-guard.exe";
}

// The service runs its program with the system's rights, so it is installed
// from a folder only administrators may change, under Program Files. The copy
// goes when the test program ends, whatever the tests' verdicts.
std::filesystem::path protected_guard() {
  // Both statics are built on the first call and reused later. The folder comes first because the
  // copy goes into it, and the process id in its name keeps runs apart.
  static const testing::ScratchFolder folder([] {
    wchar_t base[MAX_PATH];
    // On success the length leaves out the closing null, which is what the wstring constructor
    // below needs.
    const DWORD length = GetEnvironmentVariableW(L"ProgramFiles", base, MAX_PATH);
    return std::filesystem::path(std::wstring(base, length)) /
           ("Quorvane-e2e-" + std::to_string(GetCurrentProcessId()));
  }());
  // Full access for the system (SY) and administrators (BA), read and execute for users (BU),
  // passed on to files and folders below (OICI). Users need to execute it because the stop test
  // also runs this copy as a standard user.
  static const std::filesystem::path program =
      guard_copy_in(folder.path(), L"D:P(A;OICI;GA;;;SY)(A;OICI;GA;;;BA)(A;OICI;GRGX;;;BU)");
  return program;
}

std::string guard() { return protected_guard().string(); }

// Owns one service manager handle and closes it at the end of its scope. Copying is deleted
// because two owners would close the same handle twice. Null stands for an open that failed.
class ScHandle {
 public:
  explicit ScHandle(SC_HANDLE handle = nullptr) : handle_(handle) {}
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
  ~ScHandle() {
    if (handle_ != nullptr) CloseServiceHandle(handle_);
  }
  SC_HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  SC_HANDLE handle_;
};

// Our service opened straight from the manager, for what the commands do not show.
struct OpenedService {
  // Must stay declared before service: members are initialised in this order, and service is
  // opened through manager. Destruction runs the other way and closes service first.
  ScHandle manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT)};
  // Null when the service does not exist, which is how the tests recognise its absence.
  ScHandle service{manager ? OpenServiceW(manager.get(), L"QuorvaneCore", SERVICE_ALL_ACCESS) : nullptr};
};

SERVICE_STATUS_PROCESS status_of(const OpenedService& s) {
  // Zeroed so that a failed query reads as state 0, which is no real service state and ends no
  // wait.
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  QueryServiceStatusEx(s.service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                       &needed);
  return status;
}

void wait_for_state(const OpenedService& s, DWORD state) {
  testing::wait_until(
      "the service's state " + std::to_string(state), [&] { return status_of(s).dwCurrentState == state; }, 10ms);
}

std::string description_of(const OpenedService& s) {
  std::vector<BYTE> buffer(8192);
  DWORD needed = 0;
  if (!QueryServiceConfig2W(s.service.get(), SERVICE_CONFIG_DESCRIPTION, buffer.data(), buffer.size(), &needed))
    return "";
  // The structure and the text it points to both lie in buffer, so the text is converted before
  // buffer goes.
  const auto* description = reinterpret_cast<SERVICE_DESCRIPTIONW*>(buffer.data());
  return description->lpDescription ? sys::narrow(description->lpDescription) : "";
}

// Stops and deletes a service a failed test may have left behind, so no later
// test finds a guard holding the machine.
void remove_leftover_service() {
  {
    // The inner scope closes both handles before the wait below. A deleted service stays
    // registered while a handle to it is open, so holding s would keep that wait from ending.
    OpenedService s;
    if (!s.service) return;
    SERVICE_STATUS ignored{};
    // The result is ignored because the service may already be stopped; the wait on the next line
    // holds in both cases.
    ControlService(s.service.get(), SERVICE_CONTROL_STOP, &ignored);
    wait_for_state(s, SERVICE_STOPPED);
    DeleteService(s.service.get());
  }
  // DeleteService only marks the service for deletion, so its absence is polled until it can no
  // longer be opened.
  testing::wait_until(
      "the service's removal", [] { return !OpenedService().service; }, 50ms);
}

std::filesystem::path service_marker() {
  // The path comes from this process's own APPDATA, so the tests expect the service to use the
  // same folder.
  const wchar_t* appdata = _wgetenv(L"APPDATA");
  return std::filesystem::path(appdata ? appdata : L"") / "Quorvane" / "veille.marque";
}

class GuardServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORV_ASSERT_SANDBOXED();  // the service plants canaries and decoys
    // Clearing here as well as in TearDown covers an earlier run that ended before its own
    // cleanup.
    remove_leftover_service();
  }
  void TearDown() override { remove_leftover_service(); }

  static void expect_tool(const std::vector<std::string>& args, const std::string& out, int code) {
    // args must hold at least one option, since the first one labels a failure.
    const auto result = testing::run_program(guard(), args);
    EXPECT_EQ(result.out, out) << args.front();
    EXPECT_EQ(result.exit_code, code) << args.front();
  }
};

TEST_F(GuardServiceTest, CommandsInstallSuspendResumeAndRemoveTheService) {
  // The commands form one sequence, and each expected answer depends on the state left by those
  // before it. The start mode goes from absent to avec-windows, a-la-demande, avec-windows and
  // back to absent.
  expect_tool({"--etat-demarrage"}, "absent\n", 0);
  expect_tool({"--retire"}, "aucun service a retirer\npieges retires : 0\n", 0);
  expect_tool({"--installe"}, "service installe et demarre\n", 0);
  expect_tool({"--etat-demarrage"}, "avec-windows\n", 0);
  {
    OpenedService s;
    ASSERT_TRUE(s.service);
    EXPECT_EQ(status_of(s).dwCurrentState, SERVICE_RUNNING);
    // A foreign text is put in place so that the next --installe has something to restore. It sits
    // in a wstring because lpDescription takes a pointer to writable characters.
    std::wstring other = L"autre description";
    SERVICE_DESCRIPTIONW description{other.data()};
    ASSERT_TRUE(ChangeServiceConfig2W(s.service.get(), SERVICE_CONFIG_DESCRIPTION, &description));
  }
  expect_tool({"--installe"}, "service deja en place\n", 0);
  // The foreign text has 17 characters; 149 is the length of the description that --infos prints.
  EXPECT_EQ(description_of(OpenedService()).size(), 149u) << "the description is applied again";

  expect_tool({"--suspend"}, "protection arretee ; elle ne redemarrera pas avec Windows\n", 0);
  expect_tool({"--etat-demarrage"}, "a-la-demande\n", 0);
  // Read without a wait: --suspend is expected to return only once the service has stopped.
  EXPECT_EQ(status_of(OpenedService()).dwCurrentState, SERVICE_STOPPED);
  expect_tool({"--installe"}, "service deja en place\n", 0);
  wait_for_state(OpenedService(), SERVICE_RUNNING);  // a second install starts it
  // Installing again starts the service but leaves its start mode on demand; --reprend is what
  // sets it back to automatic.
  expect_tool({"--etat-demarrage"}, "a-la-demande\n", 0);

  expect_tool({"--reprend"}, "protection reprise ; elle redemarre avec Windows\n", 0);
  expect_tool({"--etat-demarrage"}, "avec-windows\n", 0);
  // The console registered its toasts' id for this user; the removal takes it too.
  ASSERT_TRUE(sys::register_app_user_model_id(sys::kConsoleAppUserModelId, sys::kConsoleDisplayName));
  expect_tool({"--retire"}, "service arrete et retire\npieges retires : 0\n", 0);
  HKEY registration = nullptr;
  // The key itself must be gone, not just emptied. The expected failure opens nothing, so there is
  // no handle to close.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER,
                          (L"Software\\Classes\\AppUserModelId\\" + std::wstring(sys::kConsoleAppUserModelId)).c_str(),
                          0, KEY_READ, &registration),
            ERROR_FILE_NOT_FOUND);
  expect_tool({"--etat-demarrage"}, "absent\n", 0);
  // The same line as --retire gives without a service, but with code 1: removing nothing succeeds,
  // suspending nothing fails.
  expect_tool({"--suspend"}, "aucun service a retirer\n", 1);
}

TEST_F(GuardServiceTest, InstallingFromAFolderUsersMayChangeIsRefused) {
  const testing::ScratchFolder folder(testing::temp_folder_named("Quorvane-e2e-open"));
  // Everyone (WD) gets full access (FA), the opposite of the protected folder.
  const std::filesystem::path open_guard = guard_copy_in(folder.path(), L"D:(A;OICI;FA;;;WD)");
  const auto result = testing::run_program(open_guard.string(), {"--installe"});
  EXPECT_EQ(result.out,
            "installation refusee : des utilisateurs non administrateurs peuvent modifier le dossier du programme ; "
            "installez depuis un dossier protege, comme Program Files\n");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_FALSE(OpenedService().service) << "nothing was registered";
}

TEST_F(GuardServiceTest, TheServiceRunsItsThreadsAndAStopEndsItCleanly) {
  // Removed first, so that the marker found after the start is one this service wrote. A missing
  // file is no error here.
  std::filesystem::remove(service_marker());
  expect_tool({"--installe"}, "service installe et demarre\n", 0);
  OpenedService s;
  ASSERT_TRUE(s.service);
  wait_for_state(s, SERVICE_RUNNING);
  const DWORD pid = status_of(s).dwProcessId;
  ASSERT_NE(pid, 0u);
  EXPECT_EQ(status_of(s).dwControlsAccepted, static_cast<DWORD>(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN));
  EXPECT_TRUE(std::filesystem::exists(service_marker())) << service_marker();
  // Polled because the running state may be reported before both threads exist and carry their
  // names.
  testing::wait_until("the service's channel and substrate threads", [&] {
    const std::set<std::string> names = testing::thread_names(pid);
    return names.contains("quorv-canal") && names.contains("quorv-substrat");
  });

  // Opened before the stop, since afterwards the process may be gone and its id reused.
  // SYNCHRONIZE is the one right a wait needs.
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  const auto asked = Clock::now();
  SERVICE_STATUS at_once{};
  ASSERT_TRUE(ControlService(s.service.get(), SERVICE_CONTROL_STOP, &at_once));
  EXPECT_EQ(at_once.dwCurrentState, SERVICE_STOP_PENDING);
  // The 3000 ms hint leaves room over the 250 ms poll plus the 2000 ms wait for the substrate,
  // 2250 ms together.
  EXPECT_EQ(at_once.dwWaitHint, 3000u);
  wait_for_state(s, SERVICE_STOPPED);
  const auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
  std::printf("stop latency under the service manager: %lld ms\n", static_cast<long long>(latency.count()));
  // One poll and the wait for the substrate take 2.25 s at most; a stop the
  // threads miss never ends. The bound leaves a busy machine room many times
  // over and still tells a stop that waits on something else.
  EXPECT_LT(latency, 10 * (250ms + 2000ms));
  EXPECT_EQ(status_of(s).dwWin32ExitCode, 0u);
  EXPECT_FALSE(std::filesystem::exists(service_marker())) << "a clean stop leaves no marker";
  if (process != nullptr) {
    // The service manager can show the stopped state while the process is still winding down, so
    // its end is awaited separately.
    EXPECT_EQ(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0) << "the process ends after the stop";
    CloseHandle(process);
  }
}

TEST_F(GuardServiceTest, AServiceFindingAnotherGuardStopsCleanly) {
  const testing::ScratchFolder appdata(testing::temp_folder_named("quorv-e2e-svc"));
  // This guard has its own APPDATA, so its marker is not the one the service would write.
  testing::RunningProgram console_guard(guard(), {}, {{"APPDATA", appdata.path().string()}});
  ASSERT_TRUE(console_guard.wait_for_output("le substrat veille. Ctrl+C pour l'arreter.\n")) << console_guard.output();

  // The install still reports a start, because the service does start before it finds the other
  // guard and stops by itself.
  expect_tool({"--installe"}, "service installe et demarre\n", 0);
  OpenedService s;
  wait_for_state(s, SERVICE_STOPPED);
  const SERVICE_STATUS_PROCESS status = status_of(s);
  EXPECT_EQ(status.dwWin32ExitCode, 0u) << "a failure would restart it in a loop";
  EXPECT_EQ(status.dwServiceSpecificExitCode, 0u);
  EXPECT_TRUE(console_guard.running()) << "the guard already watching is left alone";
}

TEST(GuardStopCommand, SignalsTheStopEventOnlyWhileASubstrateHasItAndOnlyForAnAdministrator) {
  const auto without = testing::run_program(guard(), {"--arrete"});
  EXPECT_EQ(without.out, "Aucun substrat ne veille sur ce poste.\n");
  EXPECT_EQ(without.exit_code, 0);

  // The test holds the event in place of a running substrate. The handle must stay open until the
  // last check, or the commands would find no event.
  const sys::Handle event = canal::create_stop_event().handle;
  ASSERT_TRUE(event);
  const auto refused = testing::run_program(guard(), {"--arrete"}, {}, testing::RunAs::StandardUser);
  EXPECT_EQ(refused.out, "Arret refuse : seuls l'administrateur et le systeme peuvent arreter le substrat.\n");
  EXPECT_EQ(refused.exit_code, 1);
  // A timeout of 0 only looks at the event: WAIT_TIMEOUT means the refused command did not signal
  // it.
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
  const auto with = testing::run_program(guard(), {"--arrete"});
  EXPECT_EQ(with.out, "Arret demande a tous les substrats du poste.\n");
  EXPECT_EQ(with.exit_code, 0);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
}

}  // namespace
}  // namespace quorv
