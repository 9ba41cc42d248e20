// The process sections' view of the running system.
#include <windows.h>

#include <psapi.h>

#include <array>

#include "organs/browser/extension_inventory.hpp"
#include "organs/off_loop_task.hpp"
#include "organs/own_facts.hpp"
#include "organs/process_table.hpp"
#include "organs/publisher_checks.hpp"
#include "perception/perception_platform.hpp"
#include "sys/handle.hpp"
#include "sys/utf.hpp"

namespace quorv::substrate {
namespace {

// MinGW's psapi.h lacks the counters that carry the private working set.
struct MemoryCountersEx2 {
  // The system fills this structure by layout, so the order and types of the fields must match its
  // own definition. It learns the size from cb, which has to be set before the call.
  DWORD cb;
  DWORD PageFaultCount;
  SIZE_T PeakWorkingSetSize;
  SIZE_T WorkingSetSize;
  SIZE_T QuotaPeakPagedPoolUsage;
  SIZE_T QuotaPagedPoolUsage;
  SIZE_T QuotaPeakNonPagedPoolUsage;
  SIZE_T QuotaNonPagedPoolUsage;
  SIZE_T PagefileUsage;
  SIZE_T PeakPagefileUsage;
  SIZE_T PrivateUsage;
  SIZE_T PrivateWorkingSetSize;
  ULONG64 SharedCommitUsage;
};

// The time comes as two 32-bit halves of a count of 100 ns units. The high half is widened before
// the shift, since shifting a 32-bit value by 32 is undefined. High 1 and low 5 give 4294967301.
std::uint64_t file_time(const FILETIME &t) {
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

std::optional<std::string> environment_text(const wchar_t *name) {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(name, buffer, MAX_PATH);
  // On success the call returns the length without the terminator. When the buffer is too small it
  // returns the size needed instead, so a result of MAX_PATH or more means the buffer holds no
  // usable text. An empty variable gives 0 and counts as missing.
  if (n == 0 || n >= MAX_PATH) return std::nullopt;
  return sys::narrow(std::wstring_view(buffer, n));
}

// The larger counters carry the smaller ones: a second reading is needed only
// where the system refuses their size.
std::uint64_t private_memory(HANDLE process) {
  MemoryCountersEx2 ex2{};
  ex2.cb = sizeof(ex2);
  if (GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&ex2), sizeof(ex2)))
    return organs::private_bytes(ex2.PrivateWorkingSetSize, ex2.PrivateUsage, ex2.WorkingSetSize);
  PROCESS_MEMORY_COUNTERS_EX ex{};
  ex.cb = sizeof(ex);
  // A process that refuses both sizes yields 0, which callers cannot tell from a measured zero.
  if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&ex), sizeof(ex))) return 0;
  // The smaller structure has no private working set, so 0 is passed in its place.
  return organs::private_bytes(0, ex.PrivateUsage, ex.WorkingSetSize);
}

// Keeps what must last between calls: the census memory, which a walk of the process table fills
// and process_cost then reads, and the readers working away from the loop. The other methods store
// nothing here.
class SystemPerception final : public PerceptionPlatform {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  std::unique_ptr<organs::ProcessTable> process_table() override { return organs::system_process_table(census_); }
  std::uint32_t processor_count() override { return organs::processor_count(); }

  std::string system_root() override {
    // Both variables are read even when the first is set, because the fallback is an argument.
    // Every trailing separator is then dropped, so callers can add their own.
    std::string root = environment_text(L"SystemRoot").value_or(environment_text(L"windir").value_or("C:\\Windows"));
    while (!root.empty() && (root.back() == '\\' || root.back() == '/')) root.pop_back();
    return root;
  }

  bool start_publisher_reading(organs::ReadingLane lane, std::vector<organs::PublisherRequest> batch) override {
    // The lane's number is the index, so the order of the readers in the array below must follow
    // the lane's enumerators.
    return publisher_readings_[static_cast<std::size_t>(lane)].start(std::move(batch));
  }
  std::vector<organs::PublisherResult> finished_publisher_reading(organs::ReadingLane lane) override {
    return publisher_readings_[static_cast<std::size_t>(lane)].take();
  }

  std::uint8_t elevation(std::uint32_t pid) override {
    // The limited right is enough to reach the token, and Windows grants it for protected
    // processes that refuse the full query right.
    sys::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return 2;
    return static_cast<std::uint8_t>(organs::token_elevation(process.get()));
  }

  organs::PresenceRecord local_presence() override {
    organs::PresenceRecord presence;
    LASTINPUTINFO input{};
    input.cbSize = sizeof(input);
    // Both times come from the same 32-bit millisecond counter, which wraps after about 49.7 days.
    // Unsigned subtraction stays right across the wrap: now 100 and last input 4294967290 give
    // 106. A 64-bit counter here would break that.
    if (GetLastInputInfo(&input)) presence.idle_ms = static_cast<std::uint32_t>(GetTickCount() - input.dwTime);
    // There may be no foreground window, for instance while focus moves between windows; the pid
    // is then left unset.
    if (HWND window = GetForegroundWindow()) {
      DWORD pid = 0;
      GetWindowThreadProcessId(window, &pid);
      if (pid != 0) presence.foreground_pid = pid;
    }
    return presence;
  }

  std::uint32_t own_pid() override { return GetCurrentProcessId(); }
  organs::SystemClocks system_clocks() override { return organs::read_system_clocks(); }

  std::optional<ProcessCost> process_cost(std::uint32_t pid) override {
    // The round's census read every listed process's figures already.
    if (const auto read = census_.costs.find(pid); read != census_.costs.end())
      return ProcessCost{read->second.cpu_time, read->second.memory};
    sys::Handle opened;
    // The pseudo handle of our own process needs neither opening nor closing, so it stays out of
    // `opened`. For another process `opened` must outlive the reads below, which use its raw
    // handle.
    HANDLE process = GetCurrentProcess();
    if (pid != GetCurrentProcessId()) {
      opened = sys::Handle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, pid));
      if (!opened) return std::nullopt;
      process = opened.get();
    }
    // Starts at zero, and a reading that fails leaves its figure there: the result is none only
    // when the process could not be opened.
    ProcessCost cost;
    FILETIME created{}, exited{}, kernel{}, user{};
    if (GetProcessTimes(process, &created, &exited, &kernel, &user))
      cost.cpu_time = file_time(kernel) + file_time(user);
    cost.memory = private_memory(process);
    return cost;
  }

  organs::Resolution name_resolution() override { return organs::read_resolution(); }
  void start_extension_reading() override { extension_reading_.start(organs::inventory_extensions); }
  std::optional<organs::ExtensionInventory> finished_extension_reading() override { return extension_reading_.take(); }

 private:
  organs::ProcessCensusMemory census_;
  const std::shared_ptr<const organs::PublisherProbe> publisher_probe_ =
      std::make_shared<const organs::PublisherProbe>(organs::system_publisher_probe());
  // By lane. Their threads share the probe and outlive them when blocked.
  std::array<organs::PublisherReader, 2> publisher_readings_{
      organs::PublisherReader(publisher_probe_, organs::kOrdinaryLane, "quorv-signataires"),
      organs::PublisherReader(publisher_probe_, organs::kLargeLane, "quorv-signataires-gros")};
  // Declared after what its work uses: it waits for it before that goes.
  organs::OffLoopTask<organs::ExtensionInventory> extension_reading_{"quorv-extensions"};
};

}  // namespace

std::shared_ptr<PerceptionPlatform> system_perception_platform() { return std::make_shared<SystemPerception>(); }

}  // namespace quorv::substrate
