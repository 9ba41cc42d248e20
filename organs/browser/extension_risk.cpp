/*
 * Turns what an extension declares, where it came from and whether it is signed into a risk level
 * and a list of flag keys. Permissions are lower-cased once and looked up by exact match, while
 * broad access is sought in hosts and permissions alike. Flags are pushed in a fixed order, and
 * their number then feeds the level, so the level has to be worked out after the last push.
 */
#include "organs/browser/extension_risk.hpp"

#include <algorithm>
#include <array>

#include "sys/unicode_lower.hpp"

namespace quorv::organs {
namespace {

// Rights that, with broad access, reach into what the user does on every site.
constexpr std::array<std::string_view, 8> kSensitive = {"webrequest",    "webrequestblocking", "cookies",  "history",
                                                        "clipboardread", "nativemessaging",    "debugger", "proxy"};

// One flag per single permission, in the flag order between broad access and
// the download pair.
struct PermissionFlag {
  std::string_view key;
  // An entry with one name leaves the second view empty; the classifier skips empty views, so an
  // empty permission string raises no flag.
  std::array<std::string_view, 2> permissions;  // either one raises the flag
};
constexpr std::array<PermissionFlag, 8> kPermissionFlags = {{
    {"ext.flag.web_request", {"webrequest", "webrequestblocking"}},
    {"ext.flag.proxy", {"proxy"}},
    {"ext.flag.cookies", {"cookies"}},
    {"ext.flag.history", {"history"}},
    {"ext.flag.clipboard", {"clipboardread"}},
    {"ext.flag.native", {"nativemessaging"}},
    {"ext.flag.debugger", {"debugger"}},
    {"ext.flag.management", {"management"}},
}};

}  // namespace

bool is_all_urls(std::string_view pattern) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = pattern.find_first_not_of(kSpace);
  // A blank pattern leaves here, since substr would throw on a start of npos.
  if (first == std::string_view::npos) return false;
  const std::string lower = sys::unicode_lower(pattern.substr(first, pattern.find_last_not_of(kSpace) - first + 1));
  constexpr std::array<std::string_view, 6> kBroad = {"<all_urls>", "*://*/*",     "*://*/",
                                                      "http://*/*", "https://*/*", "file://*/*"};
  return std::ranges::find(kBroad, lower) != kBroad.end();
}

ExtensionRisk classify_extension(std::span<const std::string> permissions, std::span<const std::string> hosts,
                                 ExtensionOrigin origin, bool is_signed) {
  // A built-in extension is low with no flags, even when it is unsigned and asks for the debugger.
  if (origin == ExtensionOrigin::builtin) return {};
  std::vector<std::string> lower;
  for (const std::string& p : permissions) lower.push_back(sys::unicode_lower(p));
  const auto holds = [&](std::string_view permission) { return std::ranges::find(lower, permission) != lower.end(); };

  const bool broad = std::ranges::any_of(hosts, is_all_urls) || std::ranges::any_of(permissions, is_all_urls);
  const bool sensitive = broad && std::ranges::any_of(kSensitive, holds);

  ExtensionRisk result;
  if (broad) result.flags.push_back("ext.flag.all_urls");
  for (const PermissionFlag& flag : kPermissionFlags)
    if (std::ranges::any_of(flag.permissions, [&](std::string_view p) { return !p.empty() && holds(p); }))
      result.flags.push_back(flag.key);
  // Needs both rights: "downloads.open" without "downloads" raises nothing.
  if (holds("downloads") && holds("downloads.open")) result.flags.push_back("ext.flag.downloads_open");
  if (origin == ExtensionOrigin::sideloaded) result.flags.push_back("ext.flag.sideloaded");
  if (origin == ExtensionOrigin::policy) result.flags.push_back("ext.flag.policy");
  if (!is_signed) result.flags.push_back("ext.flag.unsigned");

  // A missing signature alone makes the risk high, whatever the origin.
  bool high = !is_signed;
  if (origin == ExtensionOrigin::sideloaded) high = high || broad || sensitive;
  if (origin == ExtensionOrigin::policy) high = high || broad;
  // The origin's flag counts towards the two: "management" under policy gives two flags and so
  // notice, while "cookies" from the store gives one and stays low.
  if (high)
    result.risk = RiskLevel::high;
  else if (broad || sensitive || result.flags.size() >= 2)
    result.risk = RiskLevel::notice;
  return result;
}

}  // namespace quorv::organs
