/*
 * Holds one process by a kernel handle and freezes, resumes, ends or names it. open_process_hold
 * checks identity first; the open handle then keeps Windows from reusing the pid, so thread lists
 * taken later by pid still belong to that process. Suspending and resuming go thread by thread,
 * while ending and naming use the handle alone.
 */
#include <windows.h>
// tlhelp32.h needs the types of windows.h first.
#include <tlhelp32.h>

#include <algorithm>

#include "responses/process_hold.hpp"
#include "sys/error_text.hpp"
#include "sys/handle.hpp"
#include "sys/utf.hpp"

namespace quorv::responses {
namespace {

constexpr int kSuspendPasses = 8;
constexpr int kResumeCallsPerThread = 64;
// TerminateProcess only starts the end; the files a disowned program wrote are
// restored once it has really gone. The loop waits for that at most a second.
constexpr DWORD kExitWaitMs = 1000;

// ResumeThread returns the suspend count from before the call: a thread suspended three times
// gives 3, 2, then 1 and runs. A thread that cannot be opened is passed over.
void resume_thread_fully(DWORD thread_id) {
  sys::Handle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, thread_id));
  if (!thread) return;
  for (int i = 0; i < kResumeCallsPerThread; ++i) {
    const DWORD previous = ResumeThread(thread.get());
    if (previous == static_cast<DWORD>(-1) || previous <= 1) break;
  }
}

// None when the system does not give it. Wine gives a filler past the
// present while the process is still starting: no time the table listed.
std::optional<std::uint64_t> creation_time(HANDLE process) {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

class WindowsProcessHold : public ProcessHold {
 public:
  WindowsProcessHold(sys::Handle process, std::uint32_t pid) : process_(std::move(process)), pid_(pid) {}

  // A process handle is signalled once the process exits, so a wait of zero that times out means
  // it still runs.
  bool alive() override { return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

  // Threads not yet frozen can start others, so each pass takes a fresh list, and the loop ends
  // early when one brings no new id. Ids are recorded even if the thread could not be opened, so
  // none is handled twice in one call; a second call adds another level of suspension.
  std::expected<void, std::string> suspend() override {
    std::vector<std::uint32_t> handled;
    std::uint32_t suspended = 0;
    for (int pass = 0; pass < kSuspendPasses; ++pass) {
      bool found_new = false;
      for (std::uint32_t id : thread_ids_of(pid_)) {
        if (std::ranges::find(handled, id) != handled.end()) continue;
        found_new = true;
        handled.push_back(id);
        sys::Handle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, id));
        if (thread && SuspendThread(thread.get()) != static_cast<DWORD>(-1)) ++suspended;
      }
      if (!found_new) break;
    }
    if (suspended == 0) return std::unexpected(std::string("aucun fil n'a pu etre suspendu"));
    return {};
  }

  void resume() override {
    if (alive()) resume_process(pid_);
  }

  std::expected<void, std::string> terminate() override {
    if (!TerminateProcess(process_.get(), 1))
      return std::unexpected("terminaison refusee : " + sys::system_message(sys::last_error()));
    WaitForSingleObject(process_.get(), kExitWaitMs);
    return {};
  }

  std::optional<std::string> image_path() override {
    wchar_t path[MAX_PATH * 4];
    DWORD size = static_cast<DWORD>(std::size(path));
    if (!QueryFullProcessImageNameW(process_.get(), 0, path, &size)) return std::nullopt;
    return sys::narrow(std::wstring_view(path, size));
  }

 private:
  sys::Handle process_;
  std::uint32_t pid_;
};

}  // namespace

// A created of 0 skips the time check; an unreadable time never equals a nonzero one and is
// refused. alive() comes last because an exited process can still be opened while somebody holds a
// handle to it.
std::unique_ptr<ProcessHold> open_process_hold(std::uint32_t pid, std::uint64_t created) {
  sys::Handle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  if (!process) return nullptr;
  if (created != 0 && creation_time(process.get()) != created) return nullptr;
  auto hold = std::make_unique<WindowsProcessHold>(std::move(process), pid);
  if (!hold->alive()) return nullptr;
  return hold;
}

std::vector<std::uint32_t> thread_ids_of(std::uint32_t pid) {
  std::vector<std::uint32_t> ids;
  sys::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return ids;
  THREADENTRY32 entry{};
  // Thread32First fails unless dwSize is set. The snapshot covers the whole system's threads,
  // hence the filter by owner.
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry))
    if (entry.th32OwnerProcessID == pid) ids.push_back(entry.th32ThreadID);
  return ids;
}

void resume_process(std::uint32_t pid) {
  for (std::uint32_t id : thread_ids_of(pid)) resume_thread_fully(id);
}

}  // namespace quorv::responses
