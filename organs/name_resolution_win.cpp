#include <windows.h>

#include "journal/text_lines.hpp"
#include "organs/name_resolution.hpp"
#include "sys/utf.hpp"

namespace quorv::organs {
namespace {

constexpr DWORD kValueBytes = 1024;  // a longer value is not a list of servers: skipped

std::optional<std::string> string_value(const RegistryKey& key, const wchar_t* name) {
  wchar_t buffer[kValueBytes / sizeof(wchar_t)] = {};
  DWORD size = kValueBytes;
  if (RegQueryValueExW(static_cast<HKEY>(key.get()), name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  std::wstring_view text(buffer, std::min<std::size_t>(size / sizeof(wchar_t), std::size(buffer)));
  while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
  return sys::narrow(text);
}

std::optional<std::filesystem::path> hosts_path() {
  wchar_t root[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  return std::filesystem::path(std::wstring(root, length)) / L"System32\\drivers\\etc\\hosts";
}

}  // namespace

std::vector<std::string> read_dns_servers(const RegistryKey& interfaces) {
  std::vector<std::string> servers;
  for (const std::string& name : list_subkeys(interfaces)) {
    const RegistryKey interface = open_registry_key(interfaces, name);
    if (!interface.opened()) continue;
    for (const wchar_t* value_name : {L"NameServer", L"DhcpNameServer"}) {
      const std::optional<std::string> value = string_value(interface, value_name);
      if (value) add_dns_servers(servers, journal::trim_unicode_white_space(*value));
    }
  }
  settle_dns_servers(servers);
  return servers;
}

Resolution read_resolution() {
  Resolution resolution;
  resolution.dns_servers = read_dns_servers(open_registry_key(
      RegistryRoot::local_machine, "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces"));
  // Without SystemRoot the file cannot be found: as unreadable as a locked one.
  if (const std::optional<std::filesystem::path> path = hosts_path()) resolution.hosts = read_hosts_file(*path);
  return resolution;
}

}  // namespace quorv::organs
