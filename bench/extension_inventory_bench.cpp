// One inventory pass over ten Chrome profiles of fifty extensions each, as
// the extension check runs it every 600 rounds; a tenth of the names are
// localised, so their message files are read too.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "organs/browser/extension_inventory.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Lays out a Chrome user data tree on disk, one Preferences file per profile, then times the
// inventory pass alone. Each entry carries its manifest inline, so only the localised extensions
// get a file of their own. The tree is built before the loop and removed after it.
constexpr int kProfiles = 10;
constexpr int kExtensionsPerProfile = 50;

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Traits follow n: in a profile of fifty, n % 10 gives 5 localised names and n % 7 gives 8 entries
// with a disable reason. location runs from 1 to 10, shifted by the profile.
json settings_entry(int profile, int n, const fs::path& folder) {
  const bool localised = n % 10 == 0;
  json manifest = {{"name", localised ? "__MSG_appName__" : "Extension " + std::to_string(n)},
                   {"version", "1." + std::to_string(n)},
                   {"default_locale", "fr"},
                   {"permissions", {"storage", "tabs", "cookies", "<all_urls>", "https://*.example.com/*"}},
                   {"content_scripts", {{{"matches", {"https://*/*", "http://*/*"}}, {"js", {"content.js"}}}}}};
  // The messages are written under en although the manifest names fr as default, so a lookup in fr
  // finds no file.
  if (localised)
    write(folder / "_locales" / "en" / "messages.json", json{{"appName", {{"message", "Traduit"}}}}.dump());
  return {{"location", 1 + (n + profile) % 10},
          {"path", folder.string()},
          {"disable_reasons", n % 7 == 0 ? json::array({1}) : json::array()},
          {"granted_permissions", {{"api", json::array()}, {"explicit_host", json::array()}}},
          {"manifest", std::move(manifest)},
          {"install_time", "13350000000000000"},
          {"state", 1}};
}

void BM_InventoryTenProfiles(benchmark::State& st) {
  const fs::path root = fs::temp_directory_path() / "quorv-ext-bench";
  // Clears what an interrupted run may have left, which could otherwise be listed too.
  fs::remove_all(root);
  const fs::path user_data = root / "Local" / "Google" / "Chrome" / "User Data";
  for (int p = 0; p < kProfiles; ++p) {
    const fs::path profile = user_data / ("Profile " + std::to_string(p));
    json settings = json::object();
    for (int n = 0; n < kExtensionsPerProfile; ++n) {
      // 26 letters and six digits make 32 characters, the length of a Chrome id. Profile 2, n = 7
      // gives 26 times 'c', then 100007; the letter keeps ids distinct between profiles.
      const std::string id = std::string(26, 'a' + p) + std::to_string(100000 + n);
      settings[id] = settings_entry(p, n, profile / "Extensions" / id / "1.0_0");
    }
    write(profile / "Preferences", json{{"extensions", {{"settings", settings}}}, {"profile", {{"name", "P"}}}}.dump());
  }
  const quorv::organs::ApplicationDataFolders folders{root / "Local", root / "Roaming"};
  std::size_t listed = 0;
  for (auto _ : st) {
    auto extensions = quorv::organs::inventory_extensions_in(folders);
    // Overwritten on each pass, so the counter shows one pass, not a sum.
    listed = extensions.extensions.size();
    benchmark::DoNotOptimize(extensions);
  }
  st.counters["extensions"] = static_cast<double>(listed);
  fs::remove_all(root);
}
BENCHMARK(BM_InventoryTenProfiles)->Unit(benchmark::kMillisecond);

}  // namespace
