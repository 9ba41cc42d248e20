#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <optional>
#include <string>

#include "organs/process_table.hpp"
#include "sys/handle.hpp"
#include "sys/utf.hpp"

namespace quorv::organs {
namespace {

constexpr auto kProcessCommandLineInformation = static_cast<PROCESSINFOCLASS>(60);

using QueryProcess = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

std::uint64_t file_time(const FILETIME& t) {
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// Strict: a path that is not valid UTF-16 is no path at all.
std::optional<std::string> strict_utf8(std::wstring_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::nullopt;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
  }
  return sys::narrow(text);
}

std::optional<std::string> executable_path(HANDLE process) {
  std::wstring buffer(32768, L'\0');
  DWORD size = static_cast<DWORD>(buffer.size());
  if (!QueryFullProcessImageNameW(process, 0, buffer.data(), &size)) return std::nullopt;
  buffer.resize(size);
  return strict_utf8(buffer);
}

std::optional<std::string> command_line(HANDLE process) {
  static const auto query = reinterpret_cast<QueryProcess>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  if (query == nullptr) return std::nullopt;
  ULONG needed = 0;
  query(process, kProcessCommandLineInformation, nullptr, 0, &needed);
  if (needed < sizeof(UNICODE_STRING)) return std::nullopt;
  std::vector<std::uint8_t> buffer(needed);
  if (query(process, kProcessCommandLineInformation, buffer.data(), needed, &needed) < 0) return std::nullopt;
  const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
  if (text->Buffer == nullptr) return std::nullopt;
  return sys::narrow(std::wstring_view(text->Buffer, text->Length / sizeof(wchar_t)));
}

class SnapshotTable final : public ProcessTable {
 public:
  explicit SnapshotTable(ProcessCpuHistory& history) : history_(history) {
    snapshot_ = sys::Handle(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    now_ = file_time(now);
  }

  ~SnapshotTable() override { forget_ended_processes(history_, seen_, whole_table_); }

  std::optional<ProcessTableEntry> next() override {
    if (!snapshot_) return std::nullopt;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    const BOOL found = first_ ? Process32FirstW(snapshot_.get(), &entry) : Process32NextW(snapshot_.get(), &entry);
    first_ = false;
    if (!found) {
      whole_table_ = GetLastError() == ERROR_NO_MORE_FILES;
      return std::nullopt;
    }

    ProcessTableEntry row;
    row.name = sys::narrow(entry.szExeFile);
    row.pid = entry.th32ProcessID;
    if (entry.th32ParentProcessID != 0) row.parent = entry.th32ParentProcessID;
    seen_.insert(row.pid);
    sys::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, row.pid));
    if (!process) return row;
    row.exe = executable_path(process.get());
    row.command_line = command_line(process.get());
    PROCESS_MEMORY_COUNTERS memory{};
    if (GetProcessMemoryInfo(process.get(), &memory, sizeof(memory))) row.memory = memory.WorkingSetSize;
    FILETIME created{}, exited{}, kernel{}, user{};
    if (GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) {
      const std::uint64_t used = file_time(kernel) + file_time(user);
      const auto before = history_.previous.find(row.pid);
      if (before != history_.previous.end() && now_ > before->second.at && used >= before->second.process_time)
        row.cpu_percent = static_cast<float>(100.0 * static_cast<double>(used - before->second.process_time) /
                                             static_cast<double>(now_ - before->second.at));
      history_.previous[row.pid] = {used, now_};
    }
    return row;
  }

 private:
  ProcessCpuHistory& history_;
  sys::Handle snapshot_;
  std::uint64_t now_ = 0;
  bool first_ = true;
  bool whole_table_ = false;
  std::set<std::uint32_t> seen_;
};

}  // namespace

std::unique_ptr<ProcessTable> system_process_table(ProcessCpuHistory& history) {
  return std::make_unique<SnapshotTable>(history);
}

std::uint32_t processor_count() {
  const DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return count == 0 ? 1 : count;
}

}  // namespace quorv::organs
