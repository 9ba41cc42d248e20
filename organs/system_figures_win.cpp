#include <winsock2.h>
#include <ws2ipdef.h>

#include <windows.h>

#include <iphlpapi.h>
#include <netioapi.h>
#include <psapi.h>

#include "organs/system_figures.hpp"

namespace quorv::organs {
namespace {

std::uint64_t file_time(const FILETIME& t) {
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

class WindowsFigures final : public SystemFigures {
 public:
  std::optional<ProcessorTimes> processor_times() override {
    FILETIME idle{}, kernel{}, user{};
    if (!GetSystemTimes(&idle, &kernel, &user)) return std::nullopt;
    return ProcessorTimes{file_time(idle), file_time(kernel), file_time(user)};
  }

  std::optional<MemoryStatus> memory() override {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
    return MemoryStatus{status.ullTotalPhys, status.ullAvailPhys};
  }

  std::optional<PerformanceInfo> performance() override {
    PERFORMANCE_INFORMATION info{};
    if (!K32GetPerformanceInfo(&info, sizeof(info))) return std::nullopt;
    return PerformanceInfo{info.CommitTotal, info.CommitLimit, info.PhysicalTotal, info.PageSize};
  }

  std::uint64_t tick_count_ms() override { return GetTickCount64(); }

  std::vector<InterfaceCounters> network_interfaces() override {
    std::vector<InterfaceCounters> counters;
    MIB_IF_TABLE2* table = nullptr;
    if (GetIfTable2(&table) != NO_ERROR || table == nullptr) return counters;
    counters.reserve(table->NumEntries);
    for (ULONG i = 0; i < table->NumEntries; ++i) {
      const MIB_IF_ROW2& row = table->Table[i];
      counters.push_back({row.InterfaceLuid.Value, row.InOctets, row.OutOctets});
    }
    FreeMibTable(table);
    return counters;
  }
};

}  // namespace

std::unique_ptr<SystemFigures> system_figures() { return std::make_unique<WindowsFigures>(); }

}  // namespace quorv::organs
