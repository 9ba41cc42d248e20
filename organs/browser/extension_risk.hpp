#pragma once
// The risk of a browser extension, from what it declares: broad host access
// with traffic, cookie or history rights is how extensions steal sessions.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "organs/browser/browser_extension.hpp"

namespace quorv::organs {

struct ExtensionRisk {
  RiskLevel risk = RiskLevel::low;
  std::vector<std::string_view> flags;  // in the fixed order of the flag table
  friend bool operator==(const ExtensionRisk&, const ExtensionRisk&) = default;
};

// A pattern that reaches every site, after trimming and lower-casing.
bool is_all_urls(std::string_view pattern);

ExtensionRisk classify_extension(std::span<const std::string> permissions, std::span<const std::string> hosts,
                                 ExtensionOrigin origin, bool is_signed);

}  // namespace quorv::organs
