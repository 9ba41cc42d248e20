#pragma once
// Where host names resolve to: the DNS servers of the network interfaces and
// the hosts file, in a picture small enough to compare between two checks.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "organs/registry_key.hpp"

namespace quorv::organs {

struct HostsPicture {
  // The first 8 bytes of the SHA-256 of the meaningful lines, normalised, read
  // as a big-endian number: a change cannot be padded back to an old digest.
  std::uint64_t digest = 0;
  std::uint64_t lines = 0;
  friend bool operator==(const HostsPicture&, const HostsPicture&) = default;
};

struct Resolution {
  std::vector<std::string> dns_servers;  // sorted byte by byte, each once
  std::optional<HostsPicture> hosts;     // none: the file could not be opened or read this time
  friend bool operator==(const Resolution&, const Resolution&) = default;
};

// The meaningful lines: each line without its comment and its surrounding
// white space, skipped when nothing is left, its words joined by one space.
// A leading byte-order mark is no part of the text. A text that is not UTF-8
// gives 0 and 0.
HostsPicture hosts_picture(std::string_view text);

// None when the file cannot be opened or read (an editor or a scanner may
// hold it for a moment).
std::optional<HostsPicture> read_hosts_file(const std::filesystem::path& path);

// Adds each server of a NameServer or DhcpNameServer value (separated by
// commas and spaces) to the list.
void add_dns_servers(std::vector<std::string>& servers, std::string_view value);

// Sorted in byte order, duplicates removed.
void settle_dns_servers(std::vector<std::string>& servers);

// The servers of every interface below the Interfaces key, settled (Windows only).
std::vector<std::string> read_dns_servers(const RegistryKey& interfaces);

// The machine's picture (Windows only): the Tcpip interfaces and
// %SystemRoot%\System32\drivers\etc\hosts.
Resolution read_resolution();

}  // namespace quorv::organs
