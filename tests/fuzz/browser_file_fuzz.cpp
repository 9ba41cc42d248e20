// Fuzz target of the browser files' bounded reader and the builder that keeps
// only the members on a path: what it keeps must be what the whole document
// holds along that path, within its cap of values, and a file past its bound
// of bytes is refused unread. The first two bytes choose the bound and the cap;
// the rest is the file.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>

#include "organs/browser/browser_file.hpp"
#include "sys/json_nesting.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quorv::organs::BrowserFile;
using quorv::organs::FileRefusal;

constexpr std::array<std::string_view, 2> kPath = {"extensions", "settings"};
constexpr std::size_t kUncapped = std::numeric_limits<std::size_t>::max();

void check(bool ok) {
  if (!ok) std::abort();
}

// The whole document reduced to what lies along the path, as the builder keeps it.
json along_path(const json& value, std::size_t depth) {
  if (value.is_object()) {
    json kept = json::object();
    for (const auto& [name, member] : value.items())
      if (depth >= kPath.size() || name == kPath[depth]) kept[name] = along_path(member, depth + 1);
    return kept;
  }
  if (value.is_array()) return depth >= kPath.size() ? value : json::array();
  return value;
}

std::size_t count_values(const json& value) {
  std::size_t n = 1;
  if (value.is_structured())
    for (const json& member : value) n += count_values(member);
  return n;
}

const fs::path& file() {
  static const fs::path path = fs::temp_directory_path() / ("quorv-browser-file-fuzz-" + std::to_string(getpid()));
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t cap = bytes[0];
  const std::uint64_t bound = bytes[1] * std::uint64_t{4};
  const std::string_view text(reinterpret_cast<const char*>(bytes) + 2, size - 2);

  const BrowserFile whole = quorv::organs::parse_kept(text, kPath, kUncapped);
  if (!quorv::sys::json_nesting_within(text)) {
    check(!whole.document && whole.refusal == FileRefusal::nested_too_deep);
    return 0;
  }
  const json reference = json::parse(text, nullptr, false);
  check(!whole.refusal);
  check(whole.document.has_value() == !reference.is_discarded());
  if (whole.document) check(*whole.document == along_path(reference, 0));

  // A capped reading keeps the same or is refused; it is refused whenever what it keeps counts more values.
  const BrowserFile capped = quorv::organs::parse_kept(text, kPath, cap);
  if (capped.refusal) {
    check(!capped.document && capped.refusal == FileRefusal::too_large);
  } else {
    check(capped.document == whole.document);
  }
  if (whole.document && count_values(*whole.document) > cap) check(capped.refusal == FileRefusal::too_large);

  std::ofstream(file(), std::ios::binary | std::ios::trunc)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
  const BrowserFile read = quorv::organs::read_browser_file(file(), kPath, bound);
  if (text.size() > bound) {
    check(!read.document && read.refusal == FileRefusal::too_large);
  } else {
    check(read.document == whole.document && read.refusal == whole.refusal);
  }
  return 0;
}
