/*
 * Reads the system's process list in one call and hands it out one row at a time. The records are
 * walked in place, in a buffer the census memory owns, so that memory must outlive the reader and
 * its buffer must not be refilled meanwhile. Each row is completed with a path and command line,
 * read by opening the process when it is first met, and with a processor use worked out from the
 * times the previous census stored. Destroying the reader closes the census and lets go of ended
 * processes if the last record was reached.
 */
#include <windows.h>

#include <psapi.h>
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include "organs/process_table.hpp"
#include "sys/handle.hpp"
#include "sys/utf.hpp"

namespace quorv::organs {
namespace {

// winternl.h names only a few of the information classes, hence the cast from a number.
constexpr auto kProcessCommandLineInformation = static_cast<PROCESSINFOCLASS>(60);

using QueryProcess = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

// Joins the halves into one count of 100 ns units, the unit of the record's times, so the two can
// be compared.
std::uint64_t file_time(const FILETIME& t) {
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// Strict: a path that is not valid UTF-16 is no path at all.
std::optional<std::string> strict_utf8(std::wstring_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    // A high surrogate counts only with a low one right after it, and the pair is stepped over
    // together: D83D DE00 passes, D83D alone or DE00 first does not.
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
  // Goes in as the room available and comes back as the path's length without its terminator,
  // which the resize then cuts to.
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
  // Called without a buffer just to learn the size. This call is expected to fail, so its status
  // is not looked at; `needed` tells whether it answered.
  query(process, kProcessCommandLineInformation, nullptr, 0, &needed);
  if (needed < sizeof(UNICODE_STRING)) return std::nullopt;
  std::vector<std::uint8_t> buffer(needed);
  if (query(process, kProcessCommandLineInformation, buffer.data(), needed, &needed) < 0) return std::nullopt;
  // The buffer starts with the string's header, whose pointer leads to the text behind it. Length
  // counts bytes, not characters, and the text is converted before the buffer goes.
  const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
  if (text->Buffer == nullptr) return std::nullopt;
  return sys::narrow(std::wstring_view(text->Buffer, text->Length / sizeof(wchar_t)));
}

// The system's process record, as NtQuerySystemInformation lays it out for
// a 64-bit process; only the fields up to the private page count are read.
struct SystemProcessRecord {
  ULONG next_entry_offset;
  ULONG thread_count;
  LARGE_INTEGER working_set_private_size;
  ULONG hard_fault_count;
  ULONG thread_count_high_watermark;
  ULONGLONG cycle_time;
  LARGE_INTEGER create_time;
  LARGE_INTEGER user_time;
  LARGE_INTEGER kernel_time;
  UNICODE_STRING image_name;
  LONG base_priority;
  HANDLE unique_process_id;
  HANDLE inherited_from_unique_process_id;
  ULONG handle_count;
  ULONG session_id;
  ULONG_PTR unique_process_key;
  SIZE_T peak_virtual_size;
  SIZE_T virtual_size;
  ULONG page_fault_count;
  SIZE_T peak_working_set_size;
  SIZE_T working_set_size;
  SIZE_T quota_peak_paged_pool_usage;
  SIZE_T quota_paged_pool_usage;
  SIZE_T quota_peak_non_paged_pool_usage;
  SIZE_T quota_non_paged_pool_usage;
  SIZE_T pagefile_usage;
  SIZE_T peak_pagefile_usage;
  SIZE_T private_page_count;
};
// The record is laid over raw memory, so one shifted field would misread all that follow. With
// 8-byte pointers the name ends at 72, the priority and its padding fill 8 bytes, and the pid
// stands at 80; a 32-bit build stops here.
static_assert(offsetof(SystemProcessRecord, unique_process_id) == 80);
static_assert(offsetof(SystemProcessRecord, working_set_size) == 144);

constexpr ULONG kSystemProcessInformation = 5;
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004);

using QuerySystem = NTSTATUS(NTAPI*)(ULONG, PVOID, ULONG, PULONG);

// The whole process list in one call, into the census's own buffer; false
// when the system refuses it.
bool read_process_list(std::vector<std::byte>& buffer) {
  static const auto query = reinterpret_cast<QuerySystem>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return false;
  // Only the first census sizes the buffer; later ones start from the size it has grown to.
  if (buffer.empty()) buffer.resize(256 * 1024);
  // The list can grow between the size asked and the second call: a few tries.
  for (int attempt = 0; attempt < 4; ++attempt) {
    ULONG needed = 0;
    const NTSTATUS status = query(kSystemProcessInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status >= 0) return true;
    if (status != kInfoLengthMismatch) return false;
    // Grows past both sizes, so a retry has more room even if the system gave no size. From 256
    // KiB with 300 KiB needed, the next try has 364 KiB.
    buffer.resize(std::max<std::size_t>(needed, buffer.size()) + 64 * 1024);
  }
  return false;
}

// A process that refuses to be opened gives an identity without path or command line; its row is
// still listed.
OpenedProcess open_for_identity(std::uint32_t pid) {
  OpenedProcess identity;
  sys::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return identity;
  identity.exe = executable_path(process.get());
  identity.command_line = command_line(process.get());
  return identity;
}

std::uintptr_t handle_value(HANDLE handle) { return reinterpret_cast<std::uintptr_t>(handle); }

class ProcessList final : public ProcessTable {
 public:
  // Over a list already read into the census's buffer.
  explicit ProcessList(ProcessCensusMemory& memory) : memory_(memory) {
    // One time serves every row. It is taken after the list was read, so a listed process's real
    // creation time should not lie after it.
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    now_ = file_time(now);
    // Costs describe this census alone, while the processor times stay: the next rows are measured
    // against them.
    memory_.costs.clear();
  }

  // A caller that stops before the last record leaves `ended_` false, so unseen processes are not
  // taken for ended ones.
  ~ProcessList() override { forget_ended_processes(memory_, seen_, ended_); }

  std::optional<ProcessTableEntry> next() override {
    if (ended_) return std::nullopt;
    const auto* record = reinterpret_cast<const SystemProcessRecord*>(memory_.buffer.data() + offset_);
    // Zero marks the last record: it is still delivered below, and the next call returns none.
    if (record->next_entry_offset == 0)
      ended_ = true;
    else
      offset_ += record->next_entry_offset;

    ProcessTableEntry row;
    row.pid = static_cast<std::uint32_t>(handle_value(record->unique_process_id));
    // The idle process, pid 0, has no name in the list and gets a fixed one; any other nameless
    // row keeps an empty name.
    row.name =
        record->image_name.Buffer != nullptr
            ? sys::narrow(std::wstring_view(record->image_name.Buffer, record->image_name.Length / sizeof(wchar_t)))
            : std::string(row.pid == 0 ? "[System Process]" : "");
    const auto parent = static_cast<std::uint32_t>(handle_value(record->inherited_from_unique_process_id));
    if (parent != 0) row.parent = parent;
    row.memory = record->working_set_size;
    seen_.insert(row.pid);

    // A creation time after this reading is none: Wine lists a starting
    // process with a filler there.
    const auto created = static_cast<std::uint64_t>(record->create_time.QuadPart);
    row.created = created <= now_ ? created : 0;
    // A process listed without its name is still starting: what opening it
    // would tell now (no image yet) must not stand for its whole life.
    if (!row.name.empty()) {
      // Takes the time as listed, so a filler later replaced by the true time counts as a change
      // and opens the process again.
      const OpenedProcess& identity =
          process_identity(memory_, row.pid, created, [&] { return open_for_identity(row.pid); });
      row.exe = identity.exe;
      row.command_line = identity.command_line;
    }

    const std::uint64_t used = static_cast<std::uint64_t>(record->kernel_time.QuadPart) +
                               static_cast<std::uint64_t>(record->user_time.QuadPart);
    auto& previous = memory_.cpu.previous;
    const auto before = previous.find(row.pid);
    // Use stays 0 without an earlier reading, without time passed, or when the total went down, as
    // when a newer process has the pid; the unsigned subtraction would wrap there. 5,000,000 units
    // used in 10,000,000 give 50, and two processors kept busy give 200.
    if (before != previous.end() && now_ > before->second.at && used >= before->second.process_time)
      row.cpu_percent = static_cast<float>(100.0 * static_cast<double>(used - before->second.process_time) /
                                           static_cast<double>(now_ - before->second.at));
    // Stored only now, because `before` points at this same entry and an earlier store would make
    // the difference 0.
    previous[row.pid] = {used, now_};
    memory_.costs[row.pid] = {used, private_bytes(static_cast<std::uint64_t>(record->working_set_private_size.QuadPart),
                                                  record->private_page_count, record->working_set_size)};
    return row;
  }

 private:
  ProcessCensusMemory& memory_;
  std::uint64_t now_ = 0;
  std::size_t offset_ = 0;
  bool ended_ = false;
  // The pids delivered so far, which the destructor hands over as still running.
  std::set<std::uint32_t> seen_;
};

}  // namespace

std::unique_ptr<ProcessTable> system_process_table(ProcessCensusMemory& memory) {
  // Comes before the reader is built, so a refused list leaves the previous census's costs in
  // place.
  if (!read_process_list(memory.buffer)) return nullptr;
  return std::make_unique<ProcessList>(memory);
}

std::uint32_t processor_count() {
  // Counts across all processor groups, since one group holds 64 at most. The call returns 0 on
  // failure, which becomes 1.
  const DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return count == 0 ? 1 : count;
}

}  // namespace quorv::organs
