// Fuzz target of the browser files that the extension inventory reads: the
// input is written as a Chromium profile's preferences, an extension's locale
// messages and a Firefox profile's add-on list, then the inventory is taken.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "organs/browser/extension_inventory.hpp"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

const fs::path& root() {
  static const fs::path folder = fs::temp_directory_path() / ("quorv-extension-fuzz-" + std::to_string(getpid()));
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  const fs::path profile = root() / "Local" / "Google" / "Chrome" / "User Data" / "Default";
  write(profile / "Preferences", input);
  write(profile / "Extensions" / "x" / "_locales" / "en" / "messages.json", input);
  write(root() / "Roaming" / "Mozilla" / "Firefox" / "Profiles" / "p" / "extensions.json", input);
  (void)quorv::organs::inventory_extensions_in({root() / "Local", root() / "Roaming"});
  return 0;
}
