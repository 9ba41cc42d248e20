#include "organs/name_resolution.hpp"

#include <algorithm>
#include <fstream>
#include <vector>

#include "journal/text_lines.hpp"
#include "sys/sha256.hpp"

namespace quorv::organs {

HostsPicture hosts_picture(std::string_view text) {
  if (!journal::is_valid_utf8(text)) return {};
  // Notepad's "UTF-8 with BOM" starts the file with a byte-order mark.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  sys::Sha256 hash;
  HostsPicture picture;
  journal::LineSplitter lines(text);
  for (std::string_view line; lines.next(line);) {
    line = journal::trim_unicode_white_space(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    ++picture.lines;
    std::string joined;
    for (const std::string_view word : journal::unicode_words(line)) {
      if (!joined.empty()) joined += ' ';
      joined += word;
    }
    hash.update(joined);
    hash.update("\n");
  }
  const sys::Sha256Digest digest = hash.finish();
  for (std::size_t i = 0; i < 8; ++i) picture.digest = (picture.digest << 8) | digest[i];
  return picture;
}

std::optional<HostsPicture> read_hosts_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // In large blocks: character by character, a long blocking list costs
  // twenty times more.
  std::string text;
  std::vector<char> block(64 * 1024);
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
    text.append(block.data(), static_cast<std::size_t>(in.gcount()));
  if (in.bad()) return std::nullopt;
  return hosts_picture(text);
}

void add_dns_servers(std::vector<std::string>& servers, std::string_view value) {
  while (!value.empty()) {
    const std::size_t separator = value.find_first_of(", ");
    if (separator != 0) servers.emplace_back(value.substr(0, separator));
    if (separator == std::string_view::npos) return;
    value.remove_prefix(separator + 1);
  }
}

void settle_dns_servers(std::vector<std::string>& servers) {
  std::ranges::sort(servers);
  const auto duplicates = std::ranges::unique(servers);
  servers.erase(duplicates.begin(), duplicates.end());
}

}  // namespace quorv::organs
