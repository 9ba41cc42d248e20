/*
 * Reads the machine's load figures from the Win32 and IP Helper calls. One WindowsFigures holds
 * both the source of interface rows and the sampler that draws on it, so what the sampler
 * remembers of one round is there for the next. Notices of interface changes arrive on a thread of
 * the system's and reach the sampler through a single atomic flag. winsock2.h has to come before
 * windows.h, which would otherwise pull in the older winsock.h and clash with it.
 */
#include <winsock2.h>
#include <ws2ipdef.h>

#include <windows.h>

#include <iphlpapi.h>
#include <netioapi.h>

#include <atomic>
#include <vector>

#include "organs/interface_sampling.hpp"
#include "organs/system_figures.hpp"

namespace quorv::organs {
namespace {

// Joins the two halves by shifting, since a FILETIME need not be aligned for a 64-bit read: high 1
// and low 5 give 4294967301.
std::uint64_t file_time(const FILETIME& t) {
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// Raised by the system when an IP interface comes, goes or changes state
// (connected or not). Wine accepts the registration but hands back no handle
// and never calls: it tells nothing.
class InterfaceChangeWatch {
 public:
  // FALSE asks for no first notice on registering. A failed call leaves the handle null, the state
  // that set() and the destructor test.
  InterfaceChangeWatch() {
    if (NotifyIpInterfaceChange(AF_UNSPEC, &on_change, this, FALSE, &handle_) != NO_ERROR) handle_ = nullptr;
  }
  // Waits for a callback in progress.
  ~InterfaceChangeWatch() {
    if (handle_ != nullptr) CancelMibChangeNotify2(handle_);
  }
  // The system holds this object's address as the callback's context, and a copy would cancel the
  // same handle a second time.
  InterfaceChangeWatch(const InterfaceChangeWatch&) = delete;
  InterfaceChangeWatch& operator=(const InterfaceChangeWatch&) = delete;

  bool set() const { return handle_ != nullptr; }
  // Reads and clears in one step, so a change that lands during the call is kept for the next one;
  // several changes between two calls count as one.
  bool take_change() { return changed_.exchange(false); }

 private:
  static void NETIOAPI_API_ on_change(void* context, MIB_IPINTERFACE_ROW*, MIB_NOTIFICATION_TYPE type) {
    if (type != MibInitialNotification) static_cast<InterfaceChangeWatch*>(context)->changed_ = true;
  }

  // Initialised before the constructor's body registers the callback, which may run at once on
  // another thread.
  std::atomic<bool> changed_{false};
  HANDLE handle_ = nullptr;
};

InterfaceRow interface_row(const MIB_IF_ROW2& row) {
  return {row.InterfaceLuid.Value, row.OperStatus == IfOperStatusUp, row.Type == IF_TYPE_SOFTWARE_LOOPBACK,
          row.InOctets, row.OutOctets};
}

// Under Wine one table costs about twenty times one interface's row.
class SystemInterfaces final : public InterfaceSource {
 public:
  std::optional<std::vector<InterfaceRow>> table() override {
    MIB_IF_TABLE2* table = nullptr;
    if (GetIfTable2(&table) != NO_ERROR || table == nullptr) return std::nullopt;
    std::vector<InterfaceRow> rows;
    rows.reserve(table->NumEntries);
    for (ULONG i = 0; i < table->NumEntries; ++i) rows.push_back(interface_row(table->Table[i]));
    // The rows are copies by now; the table belongs to the system's allocator and is given back
    // here.
    FreeMibTable(table);
    return rows;
  }

  std::optional<InterfaceRow> row(std::uint64_t id) override {
    MIB_IF_ROW2 row{};
    // The lookup goes by the LUID alone, the rest of the row being zero; an interface that is gone
    // gives nothing.
    row.InterfaceLuid.Value = id;
    if (GetIfEntry2(&row) != NO_ERROR) return std::nullopt;
    return interface_row(row);
  }

  bool tells_changes() override { return watch_.set(); }
  bool change_told() override { return watch_.take_change(); }

 private:
  InterfaceChangeWatch watch_;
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
    // The call fails unless the structure's size is filled in first.
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
    // Despite their names the two PageFile fields count physical memory as well, which makes them
    // the commit limit and the available commit.
    return MemoryStatus{status.ullTotalPhys, status.ullAvailPhys, status.ullTotalPageFile, status.ullAvailPageFile};
  }

  std::uint64_t tick_count_ms() override { return GetTickCount64(); }

  std::vector<InterfaceCounters> network_interfaces() override { return sampler_.sample(interfaces_); }

 private:
  SystemInterfaces interfaces_;
  InterfaceSampler sampler_;
};

}  // namespace

std::unique_ptr<SystemFigures> system_figures() { return std::make_unique<WindowsFigures>(); }

}  // namespace quorv::organs
