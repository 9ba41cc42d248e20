#pragma once
// One installed browser extension as the inventory reads it: who made it
// arrive (store, side-loading, policy, the browser itself), what it may
// reach, and how much that is worth a look.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::organs {

enum class Browser : std::uint8_t { chrome = 0, edge = 1, brave = 2, vivaldi = 3, opera = 4, firefox = 5 };
enum class ExtensionOrigin : std::uint8_t { store = 0, sideloaded = 1, policy = 2, builtin = 3, unknown = 4 };
enum class RiskLevel : std::uint8_t { low = 0, notice = 1, high = 2 };

// Why a browser file in the user's reach was passed over unread; `over_budget`:
// the files read before it took what its browser or profile may read;
// `too_many_profiles`: a browser's folder read no further than the profiles'
// count.
enum class FileRefusal : std::uint8_t { nested_too_deep, too_large, over_budget, too_many_profiles };

struct BrowserExtension {
  std::string id;
  std::string name;
  std::string version;
  std::vector<std::string> permissions;  // as declared
  std::vector<std::string> hosts;        // sorted by bytes, no duplicates
  std::vector<std::string_view> flags;   // static "ext.flag." keys
  bool enabled = false;
  bool is_signed = false;
  RiskLevel risk = RiskLevel::low;
  ExtensionOrigin origin = ExtensionOrigin::unknown;
  Browser browser = Browser::chrome;
  friend bool operator==(const BrowserExtension&, const BrowserExtension&) = default;
};

// "Chrome", "Edge", "Brave", "Vivaldi", "Opera", "Firefox".
inline constexpr std::array<std::string_view, 6> kBrowserNames = {"Chrome",  "Edge",  "Brave",
                                                                  "Vivaldi", "Opera", "Firefox"};

constexpr std::string_view browser_name(Browser browser) { return kBrowserNames[static_cast<std::size_t>(browser)]; }

}  // namespace quorv::organs
