#pragma once
// The browser extensions installed for the person at the machine: the
// Chromium-family profiles' preferences and the Firefox profiles' add-on
// lists, read afresh at every call, riskiest first, the riskiest few hundred
// kept.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "organs/browser/browser_extension.hpp"
#include "organs/browser/inventory_reads.hpp"

namespace quorv::organs {

// Where the browsers keep their profiles; an absent folder drops its browsers.
struct ApplicationDataFolders {
  std::optional<std::filesystem::path> local;
  std::optional<std::filesystem::path> roaming;
};

struct ExtensionInventory {
  std::vector<BrowserExtension> extensions;  // at most the limit's count, each of bounded size
  std::vector<RefusedFile> refused_files;
  std::size_t passed_over = 0;  // extensions found past the limit, the least risky
  std::vector<Browser> unread;  // browsers some of whose files were passed over, in reading order
};

// Never fails: an unreadable folder or file is passed over. Each browser
// reads within its share of the limits, each profile within its share of its
// browser's.
ExtensionInventory inventory_extensions_in(const ApplicationDataFolders& folders, const InventoryLimits& limits = {});

// The console user's extensions, read with the console user's rights when a
// token is to be had (Windows only).
ExtensionInventory inventory_extensions();

// The string elements of a JSON array, in order; empty for anything else.
std::vector<std::string> string_array(const nlohmann::json* value);

}  // namespace quorv::organs
