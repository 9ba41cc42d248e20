#include "reactions/process_control.hpp"

#include <windows.h>

#include <tlhelp32.h>

#include "sys/handle.hpp"
#include "sys/utf.hpp"

namespace quorv::substrate {

std::optional<std::string> running_image_name(std::uint32_t pid) {
  // Opening it first tells a live process from a stale entry of the list.
  if (sys::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)); !process) return std::nullopt;
  sys::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return std::nullopt;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == pid) return sys::narrow(entry.szExeFile);
  }
  return std::nullopt;
}

}  // namespace quorv::substrate
