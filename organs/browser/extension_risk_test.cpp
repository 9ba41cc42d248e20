/*
 * Runs classify_extension over a table of declared permissions, hosts, origin and signature, and
 * checks both the level and the flags for each row. The rows sit on the borders of the rules: one
 * flag against two, broad access with and without a side-loaded or policy origin, and one half of
 * the downloads pair without the other. Mixed-case and padded inputs go through is_all_urls and
 * the lower-casing as well.
 */
#include "organs/browser/extension_risk.hpp"

#include <gtest/gtest.h>

namespace quorv::organs {
namespace {

using Texts = std::vector<std::string>;
using Flags = std::vector<std::string_view>;

struct RiskCase {
  // Printed when a check fails, the only thing that tells which row it was.
  const char* what;
  Texts permissions;
  Texts hosts;
  ExtensionOrigin origin;
  bool is_signed;
  RiskLevel risk;
  // Compared as a whole vector, so a row fails on a flag in the wrong place as well as on a
  // missing or extra one.
  Flags flags;
};

TEST(ClassifyExtension, Table) {
  using enum ExtensionOrigin;
  using enum RiskLevel;
  // A new flag in the classifier may change the level of rows here, as two flags are enough for
  // notice. The last row lists its permissions in another order than the flags it expects, which
  // shows that the order comes from the flag table and not from the input.
  const RiskCase cases[] = {
      {"builtin declares anything", {"debugger"}, {"<all_urls>"}, builtin, false, low, {}},
      {"cookies alone", {"cookies"}, {}, store, true, low, {"ext.flag.cookies"}},
      {"cookies and history",
       {"cookies", "history"},
       {},
       store,
       true,
       notice,
       {"ext.flag.cookies", "ext.flag.history"}},
      {"broad hosts only", {}, {"<all_urls>"}, store, true, notice, {"ext.flag.all_urls"}},
      {"broad pattern trimmed and lowered", {}, {"  HTTPS://*/*  "}, store, true, notice, {"ext.flag.all_urls"}},
      {"one site is not broad", {}, {"https://*.example.com/*"}, store, true, low, {}},
      {"webRequest with all-URLs in permissions",
       {"webRequest", "<all_urls>"},
       {},
       store,
       true,
       notice,
       {"ext.flag.all_urls", "ext.flag.web_request"}},
      {"the same side-loaded",
       {"webRequest", "<all_urls>"},
       {},
       sideloaded,
       true,
       high,
       {"ext.flag.all_urls", "ext.flag.web_request", "ext.flag.sideloaded"}},
      {"side-loaded, tabs only", {"tabs"}, {}, sideloaded, true, low, {"ext.flag.sideloaded"}},
      {"side-loaded and broad", {}, {"*://*/*"}, sideloaded, true, high, {"ext.flag.all_urls", "ext.flag.sideloaded"}},
      {"unsigned store", {}, {}, store, false, high, {"ext.flag.unsigned"}},
      {"policy and broad", {}, {"http://*/*"}, policy, true, high, {"ext.flag.all_urls", "ext.flag.policy"}},
      {"policy with management", {"management"}, {}, policy, true, notice, {"ext.flag.management", "ext.flag.policy"}},
      {"downloads.open without downloads", {"downloads.open"}, {}, store, true, low, {}},
      {"downloads and downloads.open",
       {"downloads", "Downloads.Open"},
       {},
       store,
       true,
       low,
       {"ext.flag.downloads_open"}},
      {"webRequestBlocking in any case", {"WEBREQUESTBLOCKING"}, {}, unknown, true, low, {"ext.flag.web_request"}},
      {"every permission flag in table order",
       {"management", "debugger", "nativeMessaging", "clipboardRead", "history", "cookies", "proxy", "webRequest"},
       {},
       store,
       true,
       notice,
       {"ext.flag.web_request", "ext.flag.proxy", "ext.flag.cookies", "ext.flag.history", "ext.flag.clipboard",
        "ext.flag.native", "ext.flag.debugger", "ext.flag.management"}},
  };
  for (const RiskCase& c : cases) {
    const ExtensionRisk got = classify_extension(c.permissions, c.hosts, c.origin, c.is_signed);
    // EXPECT rather than ASSERT lets the remaining rows run after a failure.
    EXPECT_EQ(got.risk, c.risk) << c.what;
    EXPECT_EQ(got.flags, c.flags) << c.what;
  }
}

}  // namespace
}  // namespace quorv::organs
