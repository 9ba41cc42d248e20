#include "organs/trap_list.hpp"

#include <fstream>
#include <sstream>

#include "organs/file_safety.hpp"
#include "sys/sha256.hpp"

namespace quorv::organs {

namespace {

// No trap file is larger; the list writer lists nothing larger either.
constexpr std::size_t kMaxTrapBytes = 1 << 20;

}  // namespace

std::map<std::string, std::string> parse_trap_list(std::string_view text) {
  std::map<std::string, std::string> traps;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const auto tab = line.find('\t');
    if (tab != 64 || line.size() == 65) continue;
    traps.emplace(std::string(line.substr(65)), std::string(line.substr(0, 64)));
  }
  return traps;
}

std::string path_text(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

std::filesystem::path path_from_text(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::filesystem::path service_trap_list_path(const std::filesystem::path& system_root) {
  return system_root / "System32" / "config" / "systemprofile" / "AppData" / "Roaming" / "Quorvane" / "pieges.txt";
}

std::size_t remove_listed_traps(const std::filesystem::path& list) {
  std::ifstream in(list, std::ios::binary);
  if (!in) return 0;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return 0;
  in.close();
  std::size_t removed = 0;
  for (const auto& [path, digest] : parse_trap_list(text.str())) {
    const auto same_digest = [&](std::string_view bytes) { return sys::to_hex(sys::sha256(bytes)) == digest; };
    if (delete_if_content(path_from_text(path), kMaxTrapBytes, same_digest)) ++removed;
  }
  std::error_code ec;
  std::filesystem::remove(list, ec);
  return removed;
}

}  // namespace quorv::organs
