#include <winsock2.h>
#include <ws2ipdef.h>

#include <windows.h>

#include <iphlpapi.h>
#include <netioapi.h>

#include <atomic>
#include <vector>

#include "organs/system_figures.hpp"

namespace quorv::organs {
namespace {

std::uint64_t file_time(const FILETIME& t) {
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// Raised by the system when an IP interface is added or removed.
class InterfaceChangeWatch {
 public:
  InterfaceChangeWatch() {
    if (NotifyIpInterfaceChange(AF_UNSPEC, &on_change, this, FALSE, &handle_) != NO_ERROR) handle_ = nullptr;
  }
  // Waits for a callback in progress.
  ~InterfaceChangeWatch() {
    if (handle_ != nullptr) CancelMibChangeNotify2(handle_);
  }
  InterfaceChangeWatch(const InterfaceChangeWatch&) = delete;
  InterfaceChangeWatch& operator=(const InterfaceChangeWatch&) = delete;

  bool take_change() { return changed_.exchange(false); }

 private:
  static void NETIOAPI_API_ on_change(void* context, MIB_IPINTERFACE_ROW*, MIB_NOTIFICATION_TYPE type) {
    if (type == MibAddInstance || type == MibDeleteInstance)
      static_cast<InterfaceChangeWatch*>(context)->changed_ = true;
  }

  std::atomic<bool> changed_{false};
  HANDLE handle_ = nullptr;
};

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
    return MemoryStatus{status.ullTotalPhys, status.ullAvailPhys, status.ullTotalPageFile, status.ullAvailPageFile};
  }

  std::uint64_t tick_count_ms() override { return GetTickCount64(); }

  std::vector<InterfaceCounters> network_interfaces() override {
    // The whole table costs several times what the few known interfaces'
    // own rows cost: it is read again only when an interface came or went.
    if (interfaces_.empty() || stale_ || watch_.take_change()) return read_whole_table();
    std::vector<InterfaceCounters> counters;
    counters.reserve(interfaces_.size());
    for (const NET_LUID& luid : interfaces_) {
      MIB_IF_ROW2 row{};
      row.InterfaceLuid = luid;
      if (GetIfEntry2(&row) != NO_ERROR) {
        stale_ = true;  // gone: the next reading takes the table again
        continue;
      }
      counters.push_back({row.InterfaceLuid.Value, row.InOctets, row.OutOctets});
    }
    return counters;
  }

 private:
  std::vector<InterfaceCounters> read_whole_table() {
    std::vector<InterfaceCounters> counters;
    MIB_IF_TABLE2* table = nullptr;
    if (GetIfTable2(&table) != NO_ERROR || table == nullptr) return counters;
    interfaces_.clear();
    counters.reserve(table->NumEntries);
    for (ULONG i = 0; i < table->NumEntries; ++i) {
      const MIB_IF_ROW2& row = table->Table[i];
      // Loopback traffic never leaves the machine (the console's own page
      // polls through it): it is no part of what goes in and out.
      if (row.Type == IF_TYPE_SOFTWARE_LOOPBACK) continue;
      interfaces_.push_back(row.InterfaceLuid);
      counters.push_back({row.InterfaceLuid.Value, row.InOctets, row.OutOctets});
    }
    FreeMibTable(table);
    stale_ = false;
    return counters;
  }

  InterfaceChangeWatch watch_;
  std::vector<NET_LUID> interfaces_;
  bool stale_ = false;
};

}  // namespace

std::unique_ptr<SystemFigures> system_figures() { return std::make_unique<WindowsFigures>(); }

}  // namespace quorv::organs
