/*
 * Plants browser profiles on disk and checks what the inventory makes of them. Each test gets a
 * folder tree of its own, split into the two roots the inventory is given, writes preferences,
 * add-on lists, manifests and locale files into it, then calls the inventory and compares the
 * extensions found, their order and risk, and the files refused. The files must be in place before
 * the call, since every call reads the disk afresh; a test may therefore rewrite a file and call
 * again. The later tests put oversized, deeply nested, linked or very numerous input in the same
 * tree to pin the limits.
 */
#include "organs/browser/extension_inventory.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "organs/browser/browser_file.hpp"
#include "sys/utf.hpp"
#include "tests/support/symbolic_link.hpp"

namespace quorv::organs {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using quorv::testing::SymbolicLink;

// Owns one temporary tree per test. TearDown also runs when an ASSERT ends the test body early or
// the test skips itself, so the tree goes then too.
class InventoryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The running test's name makes the folder unique, so different tests may run at the same time
    // in separate processes without seeing each other's profiles.
    root_ = fs::temp_directory_path() /
            ("quorv-ext-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that was killed leaves its tree behind, and its profiles would be counted as this
    // run's extensions.
    fs::remove_all(root_);
    // Both roots exist even when a test plants nothing under one of them.
    fs::create_directories(local());
    fs::create_directories(roaming());
  }
  // remove_all deletes a symbolic link itself and not what it points to, so the tests that plant
  // links need no clean-up of their own.
  void TearDown() override { fs::remove_all(root_); }

  // These paths must match the places where the inventory looks for each browser. Chrome, Edge and
  // Brave sit under the local root with one folder per profile, Firefox's profiles under the
  // roaming one.
  fs::path local() const { return root_ / "Local"; }
  fs::path roaming() const { return root_ / "Roaming"; }
  fs::path chrome() const { return local() / "Google" / "Chrome" / "User Data"; }
  fs::path edge() const { return local() / "Microsoft" / "Edge" / "User Data"; }
  fs::path brave() const { return local() / "BraveSoftware" / "Brave-Browser" / "User Data"; }
  fs::path firefox() const { return roaming() / "Mozilla" / "Firefox" / "Profiles"; }

  // Binary mode keeps the byte count exact on Windows too, which the size and budget tests rely
  // on. The stream is a temporary, so the file is flushed and closed before the function returns
  // and the inventory can read it at once.
  static void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Wraps the entries, keyed by extension id, in the two objects where Chromium keeps them. The
  // file is replaced whole, so a second call for the same profile and file name drops the entries
  // of the first.
  static void preferences(const fs::path& profile, const json& settings, const char* file = "Preferences") {
    write(profile / file, json{{"extensions", {{"settings", settings}}}}.dump());
  }
  // Runs with the default limits and keeps the extensions alone; tests that check refused files or
  // counts call inventory_extensions_in themselves.
  std::vector<BrowserExtension> inventory() const { return inventory_extensions_in({local(), roaming()}).extensions; }

  fs::path root_;
};

// The harmless baseline: a store install with a name and a version, no permissions and no disable
// reasons. Tests change single members of it, so a difference in the result comes from that
// member.
json store_entry(const std::string& name) {
  return {{"location", 1}, {"manifest", {{"name", name}, {"version", "1.0"}}}};
}

// The pointer leads into the list passed in, so the list must outlive it. The same id may occur
// under two browsers, which is why both are matched; null means not listed, and callers that
// dereference at once rely on the entry being there.
const BrowserExtension* find(const std::vector<BrowserExtension>& list, Browser browser, std::string_view id) {
  for (const BrowserExtension& e : list)
    if (e.browser == browser && e.id == id) return &e;
  return nullptr;
}

// One id in several profiles of a browser gives one record, while the same id in another browser
// gives its own. The four expected are aaaa and bbbb in Chrome, aaaa in Edge and oooo in Opera.
TEST_F(InventoryFixture, ChromiumProfilesAndIds) {
  // Secure Preferences without settings: the plain Preferences are read.
  write(chrome() / "Default" / "Secure Preferences", R"({"protection":{"macs":{}}})");
  // Here bbbb has neither manifest nor path, so this profile has nothing to show for it; its name
  // can come only from Profile 1.
  preferences(chrome() / "Default", {{"aaaa", store_entry("Alpha")}, {"bbbb", {{"location", 1}}}});
  preferences(chrome() / "Profile 1", {{"aaaa", store_entry("Alpha")}, {"bbbb", store_entry("Beta")}},
              "Secure Preferences");
  preferences(edge() / "Default", {{"aaaa", store_entry("Alpha")}});
  // The text after the closing brace makes the file invalid JSON. The profile adds nothing, and
  // the ones beside it are still read.
  write(chrome() / "Broken" / "Preferences", "{\"extensions\": {\"settings\": {}}} trailing");
  preferences(roaming() / "Opera Software" / "Opera Stable", {{"oooo", store_entry("Opera own")}});

  const auto list = inventory();
  ASSERT_EQ(list.size(), 4u);
  ASSERT_NE(find(list, Browser::chrome, "aaaa"), nullptr);
  EXPECT_EQ(find(list, Browser::chrome, "aaaa")->name, "Alpha");
  ASSERT_NE(find(list, Browser::chrome, "bbbb"), nullptr) << "a manifest-less entry does not hide a later profile's";
  EXPECT_EQ(find(list, Browser::chrome, "bbbb")->name, "Beta");
  EXPECT_NE(find(list, Browser::edge, "aaaa"), nullptr);
  EXPECT_NE(find(list, Browser::opera, "oooo"), nullptr) << "the Opera folder is itself a profile";
}

// Covers where an entry's rights come from, and what wrongly typed members turn into. Each of the
// four entries carries one situation: rights in the manifest, rights granted, a browser component,
// and an entry almost without usable values.
TEST_F(InventoryFixture, ChromiumEntryFields) {
  json manifest_rights = store_entry("Rights");
  // Both granted lists are present but empty, so the expected rights are those the manifest
  // declares.
  manifest_rights["granted_permissions"] = {{"api", json::array()}, {"explicit_host", json::array()}};
  // Host patterns stand among the API names here, as manifests allow. They are expected to move to
  // the hosts, and the number 7, not being a string, to be dropped.
  manifest_rights["manifest"]["permissions"] = {"storage", "https://*/*", "<all_urls>", 7};
  // The string "x" is no content script object and is skipped. "<all_urls>" now occurs twice for
  // this extension, yet is expected once among its hosts.
  manifest_rights["manifest"]["content_scripts"] = {{{"matches", {"https://a.example/*", "<all_urls>"}}}, "x"};
  json granted = store_entry("Granted");
  granted["granted_permissions"] = {{"api", {"tabs", "Cookies"}},
                                    {"explicit_host", {"https://b.example/*"}},
                                    {"scriptable_host", {"https://a.example/*"}}};
  // The active rights differ from the granted ones on purpose: debugger must not turn up among the
  // permissions or the flags of this entry.
  granted["active_permissions"] = {{"api", {"debugger"}}};
  json component = store_entry("Component");
  component["location"] = 5;
  component["manifest"]["permissions"] = {"debugger", "<all_urls>"};
  // A fractional location and a numeric version: both have the wrong type, and each must fall back
  // to its unknown value without losing the entry.
  json nameless = {{"location", 2.5}, {"manifest", {{"version", 3}}}};
  preferences(chrome() / "Default", {{"m", manifest_rights}, {"g", granted}, {"c", component}, {"n", nameless}});

  const auto list = inventory();
  ASSERT_EQ(list.size(), 4u);
  const BrowserExtension& m = *find(list, Browser::chrome, "m");
  EXPECT_EQ(m.permissions, std::vector<std::string>{"storage"});
  // Hosts come out sorted and without duplicates, gathered from the permissions and the content
  // scripts together.
  EXPECT_EQ(m.hosts, (std::vector<std::string>{"<all_urls>", "https://*/*", "https://a.example/*"}));
  EXPECT_EQ(m.risk, RiskLevel::notice);
  const BrowserExtension& g = *find(list, Browser::chrome, "g");
  EXPECT_EQ(g.permissions, (std::vector<std::string>{"tabs", "Cookies"})) << "as declared, granted first";
  EXPECT_EQ(g.hosts, (std::vector<std::string>{"https://a.example/*", "https://b.example/*"}));
  // The permission was declared as "Cookies" and keeps that spelling in the list, but the flag is
  // still raised, so the judgement ignores case.
  EXPECT_EQ(g.flags, std::vector<std::string_view>{"ext.flag.cookies"});
  const BrowserExtension& c = *find(list, Browser::chrome, "c");
  EXPECT_EQ(c.origin, ExtensionOrigin::builtin);
  // The component declares debugger and all pages, which would raise the risk of an ordinary
  // extension; being part of the browser, it stays low and carries no flags.
  EXPECT_EQ(c.risk, RiskLevel::low);
  EXPECT_TRUE(c.flags.empty());
  const BrowserExtension& n = *find(list, Browser::chrome, "n");
  EXPECT_EQ(n.name, "n") << "no name: the id";
  EXPECT_EQ(n.version, "?");
  EXPECT_EQ(n.origin, ExtensionOrigin::unknown) << "a fractional location";
  EXPECT_TRUE(n.is_signed);
}

// The reasons may be a number or a list. A number other than zero disables, negative and
// fractional ones included, and so does a list with an element in it; zero, empty containers, text
// and a missing member leave the extension enabled.
TEST_F(InventoryFixture, DisableReasons) {
  const std::map<std::string, json> reasons = {{"zero", 0},
                                               {"empty_array", json::array()},
                                               {"empty_object", json::object()},
                                               {"text", "1"},
                                               {"one", 1},
                                               {"array_one", {1}},
                                               {"negative", -1},
                                               {"fraction", 0.5}};
  // Holds the eight ids of the table above and "absent", whose entry has no disable_reasons at
  // all. A case added to one table must be added to the other, or the size check below fails.
  const std::map<std::string, bool> enabled = {{"zero", true},       {"empty_array", true}, {"empty_object", true},
                                               {"text", true},       {"absent", true},      {"one", false},
                                               {"array_one", false}, {"negative", false},   {"fraction", false}};
  json settings = {{"absent", store_entry("x")}};
  for (const auto& [id, value] : reasons) {
    settings[id] = store_entry("x");
    settings[id]["disable_reasons"] = value;
  }
  preferences(chrome() / "Default", settings);
  const auto list = inventory();
  ASSERT_EQ(list.size(), enabled.size());
  for (const auto& [id, expected] : enabled) EXPECT_EQ(find(list, Browser::chrome, id)->enabled, expected) << id;
}

// A name of the form __MSG_key__ stands for a text in the extension's locale files. Each entry
// takes a different way to that file, and where no acceptable file holds the key the placeholder
// itself stays as the name.
TEST_F(InventoryFixture, LocalisedNames) {
  const fs::path extensions = chrome() / "Default" / "Extensions";
  // A relative folder is looked up under the profile's Extensions folder; an absolute one, as
  // entries e and g use, is taken as the extension's own location.
  const auto entry = [](const char* name, const char* locale, const char* folder) {
    json e = store_entry(name);
    e["manifest"]["default_locale"] = locale;
    e["path"] = folder;
    return e;
  };
  // The default locale's file exists and is sound but lacks appName, so entry a gets its name only
  // if the search goes on to the English file.
  write(extensions / "fr1" / "_locales" / "de" / "messages.json", R"({"other":{"message":"Andere"}})");
  write(extensions / "fr1" / "_locales" / "en" / "messages.json", R"({"appName":{"message":"Translated"}})");
  write(extensions / "case" / "_locales" / "en" / "messages.json", R"({"APPNAME":{"message":"Wrong case"}})");
  // What "..\..\x" would reach from the extension's locale folder on Windows.
  write(extensions / "x" / "messages.json", R"({"appName":{"message":"Escaped"}})");
  // Lies outside the profile and holds only a French file, while entry e declares "de" as its
  // default: the name is found only when the search goes past the default and English.
  const fs::path absolute = root_ / "unpacked";
  write(absolute / "_locales" / "fr" / "messages.json", R"({"appName":{"message":"Dehors"}})");
  preferences(chrome() / "Default", {{"a", entry("__MSG_appName__", "de", "fr1")},
                                     {"b", entry("__MSG_appName__", "en", "case")},
                                     {"c", entry("__MSG_appName__", "..\\..\\x", "z")},
                                     {"d", entry("__MSG_appName__", "../../x", "z")},
                                     {"e", entry("__MSG_appName__", "de", fs::path(absolute).string().c_str())},
                                     {"f", entry("__MSG___", "en", "fr1")},
                                     {"g", entry("__MSG_appName__", "de", ("/" + absolute.generic_string()).c_str())}});
  const auto list = inventory();
  EXPECT_EQ(find(list, Browser::chrome, "a")->name, "Translated") << "the English file when the default lacks the key";
  EXPECT_EQ(find(list, Browser::chrome, "b")->name, "__MSG_appName__") << "keys are matched exactly";
  EXPECT_EQ(find(list, Browser::chrome, "c")->name, "__MSG_appName__") << "a locale that leaves _locales";
  EXPECT_EQ(find(list, Browser::chrome, "d")->name, "__MSG_appName__");
  EXPECT_EQ(find(list, Browser::chrome, "e")->name, "Dehors") << "an unpacked extension's own folder";
  // Between the prefix __MSG_ and the closing two underscores nothing is left, so the key is empty
  // and the text is kept as it stands.
  EXPECT_EQ(find(list, Browser::chrome, "f")->name, "__MSG___");
  // Two separators first: another machine's folder on Windows, the same folder here.
  EXPECT_EQ(find(list, Browser::chrome, "g")->name, "__MSG_appName__") << "a folder on the network is not read";
}

// A file that cannot be opened comes back as empty text. Where a placeholder is then searched for,
// replace throws because the position is out of range, so a missing fixture does not pass
// unnoticed.
std::string fixture(const char* name) {
  std::ifstream in(std::string(QUORV_TESTDATA_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The path goes into JSON, which must be UTF-8, whereas path.string() gives the system's narrow
// encoding on Windows. The copy only changes the element type from char8_t to char.
std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

// Chrome keeps an unpacked extension's folder in its settings entry, not its
// manifest: the inventory reads the manifest in that folder.
TEST_F(InventoryFixture, UnpackedExtensionReadFromItsFolder) {
  const fs::path folder = root_ / "dev" / "page-helper";
  write(folder / "manifest.json", fixture("unpacked_manifest.json"));
  std::string settings = fixture("chrome_unpacked_settings.json");
  // The ten characters replaced are @FOLDER@ with its two quotes. Dumping the path as a JSON
  // string puts the quotes back and escapes backslashes, so a Windows path stays valid inside the
  // settings.
  settings.replace(settings.find("\"@FOLDER@\""), 10, json(utf8(folder)).dump());
  write(chrome() / "Default" / "Secure Preferences", settings);

  const auto list = inventory();
  ASSERT_EQ(list.size(), 1u);
  const BrowserExtension& e = list[0];
  EXPECT_EQ(e.id, "mdjfoapkcelhgbkinbjpeojlanfkhgcb");
  EXPECT_EQ(e.name, "Page Helper");
  EXPECT_EQ(e.version, "0.3.1");
  EXPECT_TRUE(e.enabled);
  EXPECT_EQ(e.origin, ExtensionOrigin::sideloaded);
  EXPECT_EQ(e.permissions, (std::vector<std::string>{"cookies", "scripting", "storage", "webRequest"}));
  EXPECT_EQ(e.hosts, (std::vector<std::string>{"<all_urls>", "https://*/*"})) << "the manifest's content scripts too";
  EXPECT_EQ(e.risk, RiskLevel::high);
  // Compared as a list, so the order of the flags counts as well as their presence.
  EXPECT_EQ(e.flags, (std::vector<std::string_view>{"ext.flag.all_urls", "ext.flag.web_request", "ext.flag.cookies",
                                                    "ext.flag.sideloaded"}));
}

// Every way in which a folder can fail must still leave the extension in the list, with what the
// settings alone say about it, an extra flag and a higher risk than its readable twin.
TEST_F(InventoryFixture, UnpackedExtensionWhoseFolderCannotBeReadIsListedAndFlagged) {
  const std::string manifest = R"({"name":"Ok","version":"1.0","permissions":["tabs"]})";
  // Builds the folder's path and the entry that names it, but creates nothing on disk. Calling it
  // twice with one id gives the same folder.
  const auto unpacked = [&](const std::string& id) {
    const fs::path folder = root_ / "dev" / id;
    return std::pair{folder, json{{"location", 8}, {"path", utf8(folder)}, {"disable_reasons", json::array()}}};
  };
  json settings;
  std::map<std::string, bool> readable;
  // Enters the extension in the settings and in the expectations together, and returns the folder
  // for the caller to fill. A case that does nothing more, such as "missing", has an entry whose
  // folder does not exist.
  const auto add = [&](const std::string& id, bool is_readable) {
    settings[id] = unpacked(id).second;
    readable[id] = is_readable;
    return unpacked(id).first;
  };
  write(add("readable", true) / "manifest.json", manifest);
  add("missing", false);
  write(add("not_json", false) / "manifest.json", "{\"name\":");
  // Spaces after a JSON value are allowed, so this is still a valid manifest; the extra 1 MiB is
  // the one thing that can keep it from being read.
  write(add("too_large", false) / "manifest.json", manifest + std::string(1 << 20, ' '));
  // manifest.json is itself a folder here: the name is there, but there is no file to read.
  fs::create_directories(add("manifest_folder", false) / "manifest.json");
  fs::create_directories(add("no_manifest", false));
  // Both links lead to this sound manifest. Were either followed, its entry would be named "Ok"
  // and the expectations for unreadable folders would fail.
  write(root_ / "elsewhere" / "manifest.json", manifest);
  const auto folder_link = SymbolicLink::to_folder(root_ / "elsewhere", add("folder_link", false));
  fs::create_directories(add("manifest_link", false));
  const auto manifest_link =
      SymbolicLink::to_file(root_ / "elsewhere" / "manifest.json", unpacked("manifest_link").first / "manifest.json");
  // Some systems do not let the user make links. Such a case is taken out of the settings and the
  // expectations alike, so the others are still checked and the count still matches.
  for (const auto& [id, link] : {std::pair{"folder_link", &folder_link}, std::pair{"manifest_link", &manifest_link}}) {
    if (*link) continue;
    std::cout << "[  SKIPPED ] " << id << ": " << link->error() << "\n";
    settings.erase(id);
    readable.erase(id);
  }
  // Deliberately not entered in the expectations, so the size check below fails if this entry is
  // listed.
  settings["no_path"] = {{"location", 8}};
  preferences(chrome() / "Default", settings);

  const auto list = inventory();
  ASSERT_EQ(list.size(), readable.size()) << "an entry with neither manifest nor folder is not an extension";
  for (const auto& [id, is_readable] : readable) {
    const BrowserExtension* e = find(list, Browser::chrome, id);
    ASSERT_NE(e, nullptr) << id;
    EXPECT_EQ(e->origin, ExtensionOrigin::sideloaded) << id;
    EXPECT_TRUE(e->enabled) << id;
    if (is_readable) {
      EXPECT_EQ(e->name, "Ok");
      EXPECT_EQ(e->version, "1.0");
      EXPECT_EQ(e->permissions, std::vector<std::string>{"tabs"});
      EXPECT_EQ(e->flags, std::vector<std::string_view>{"ext.flag.sideloaded"});
      EXPECT_EQ(e->risk, RiskLevel::low);
    } else {
      EXPECT_EQ(e->name, id) << "what the settings say: the id";
      EXPECT_EQ(e->version, "?") << id;
      EXPECT_EQ(e->flags, (std::vector<std::string_view>{"ext.flag.sideloaded", "ext.flag.folder_unreadable"})) << id;
      // The readable extension, equally side-loaded, is low. The rise to notice comes with the
      // unreadable folder.
      EXPECT_EQ(e->risk, RiskLevel::notice) << id;
    }
  }
}

// Eight add-ons in the first profile give seven records: the theme is dropped, and store@x from
// the second profile merges into the first's. The one without an id is kept under "?".
TEST_F(InventoryFixture, FirefoxAddons) {
  const json addons = {
      {{"id", "theme@x"}, {"type", "theme"}, {"location", "app-profile"}, {"signedState", 2}},
      {{"id", "store@x"},
       {"type", "extension"},
       {"location", "app-profile"},
       {"signedState", 2},
       {"active", true},
       {"version", "4.1"},
       {"defaultLocale", {{"name", "Store"}}},
       {"userPermissions", {{"permissions", {"cookies"}}, {"origins", {"https://b/*", "https://a/*", "https://b/*"}}}}},
      {{"id", "zero@x"}, {"type", "extension"}, {"location", "app-profile"}, {"signedState", 0}},
      {{"id", "minus@x"}, {"type", "extension"}, {"location", "app-profile"}, {"signedState", -1}},
      {{"id", "half@x"}, {"type", "extension"}, {"location", "app-profile"}, {"signedState", 1.5}},
      {{"id", "screenshots@mozilla.org"}, {"type", "extension"}, {"location", "somewhere-new"}},
      {{"id", "temp@x"}, {"type", "extension"}, {"location", "app-temporary"}, {"signedState", 2}},
      {{"type", "extension"}, {"location", "app-profile"}, {"signedState", 2}},
  };
  write(firefox() / "abc.default" / "extensions.json", json{{"addons", addons}}.dump());
  // The same add-on, now temporary and without name, signature or active state. The merged record
  // must keep the fuller values of the other profile.
  write(firefox() / "def.other" / "extensions.json",
        json{{"addons", {{{"id", "store@x"}, {"type", "extension"}, {"location", "app-temporary"}}}}}.dump());
  write(firefox() / "broken" / "extensions.json", "{");

  const auto list = inventory();
  ASSERT_EQ(list.size(), 7u);
  EXPECT_EQ(find(list, Browser::firefox, "theme@x"), nullptr);
  const BrowserExtension& store = *find(list, Browser::firefox, "store@x");
  EXPECT_EQ(store.origin, ExtensionOrigin::store) << "one record across profiles";
  EXPECT_TRUE(store.is_signed);
  EXPECT_TRUE(store.enabled);
  EXPECT_EQ(store.name, "Store");
  EXPECT_EQ(store.version, "4.1");
  // The origins were written as b, a, b: sorted, with the duplicate gone.
  EXPECT_EQ(store.hosts, (std::vector<std::string>{"https://a/*", "https://b/*"}));
  // Only a proper positive state counts as signed: zero, a negative number and the fraction 1.5 do
  // not. These entries also lack "active" and a name, hence disabled and "?", where a Chromium
  // entry would show its id.
  for (const char* id : {"zero@x", "minus@x", "half@x"}) {
    const BrowserExtension& e = *find(list, Browser::firefox, id);
    EXPECT_FALSE(e.is_signed) << id;
    EXPECT_EQ(e.flags, std::vector<std::string_view>{"ext.flag.unsigned"}) << id;
    EXPECT_FALSE(e.enabled) << id;
    EXPECT_EQ(e.name, "?") << id;
  }
  // Neither a known location nor a signed state is given, yet the browser's own add-on must be
  // neither flagged as unsigned nor taken for a side-loaded one.
  const BrowserExtension& own = *find(list, Browser::firefox, "screenshots@mozilla.org");
  EXPECT_EQ(own.origin, ExtensionOrigin::builtin);
  EXPECT_TRUE(own.is_signed);
  EXPECT_EQ(find(list, Browser::firefox, "temp@x")->origin, ExtensionOrigin::sideloaded);
  EXPECT_NE(find(list, Browser::firefox, "?"), nullptr);
}

// Three keys in turn. Side leads by its risk although Edge comes last among these browsers, the
// rest go Brave, Chrome, Edge, and within Chrome the names are compared without case: by bytes
// "Adblock Plus" would precede "adblock", since 'A' is 0x41 and 'a' 0x61.
TEST_F(InventoryFixture, RiskiestFirstThenBrowserThenName) {
  json side = store_entry("Side");
  side["location"] = 4;
  side["manifest"]["permissions"] = {"<all_urls>"};
  preferences(edge() / "Default", {{"e1", store_entry("Edge one")}, {"e2", side}});
  preferences(brave() / "Default", {{"b1", store_entry("Brave one")}});
  preferences(chrome() / "Default", {{"c1", store_entry("Adblock Plus")}, {"c2", store_entry("adblock")}});
  const auto list = inventory();
  std::vector<std::string> order;
  for (const BrowserExtension& e : list) order.push_back(std::string(browser_name(e.browser)) + ":" + e.name);
  EXPECT_EQ(order, (std::vector<std::string>{"Edge:Side", "Brave:Brave one", "Chrome:adblock", "Chrome:Adblock Plus",
                                             "Edge:Edge one"}));
}

TEST_F(InventoryFixture, NoFoldersNoExtensions) {
  // The profile is on disk in both calls, so the empty result of the first comes from the folders
  // not being given and not from nothing being there.
  preferences(chrome() / "Default", {{"a", store_entry("A")}});
  EXPECT_TRUE(inventory_extensions_in({}).extensions.empty());
  EXPECT_EQ(inventory_extensions_in({local(), std::nullopt}).extensions.size(), 1u);
}

// `depth` arrays around a number, as a hostile program would write into a member.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); }

// A file nested past the limit is refused whole, so its extension is missing, but the refusal is
// reported. The three kinds of file are covered: a profile's settings, a locale file and a Firefox
// list.
TEST_F(InventoryFixture, FilesNestedTooDeepArePassedOverAndNamed) {
  // An extension entry with a member nested just past the limit, in the first profile.
  write(chrome() / "Default" / "Preferences",
        R"({"extensions":{"settings":{"deep":{"location":4,"manifest":{"name":"Deep"},"x":)" + nested_arrays(126) +
            "}}}}");
  // A sound profile whose extension names itself through a locale file 500,000 levels deep.
  json named = store_entry("__MSG_appName__");
  named["path"] = "named";
  preferences(chrome() / "Profile 1", {{"named", named}, {"plain", store_entry("Plain")}});
  const fs::path messages = chrome() / "Profile 1" / "Extensions" / "named" / "_locales" / "en" / "messages.json";
  // At this depth a reader that called itself once per level would probably run out of stack, so
  // the limit has to act while the text is being parsed.
  write(messages, R"({"appName":{"message":)" + nested_arrays(500'000) + "}}");
  const fs::path addons = firefox() / "p.default" / "extensions.json";
  write(addons, R"({"addons":)" + nested_arrays(500'000) + "}");

  const ExtensionInventory found = inventory_extensions_in({local(), roaming()});
  std::vector<std::string> names;
  for (const BrowserExtension& e : found.extensions) names.push_back(e.name);
  std::ranges::sort(names);
  // Deep is gone with its file. The extension whose locale file was refused stays, under its
  // placeholder, because only the name depended on that file.
  EXPECT_EQ(names, (std::vector<std::string>{"Plain", "__MSG_appName__"}));
  std::vector<std::string> refused;
  for (const RefusedFile& file : found.refused_files) {
    EXPECT_EQ(file.why, FileRefusal::nested_too_deep) << file.path;
    refused.push_back(file.path);
  }
  std::ranges::sort(refused);
  std::vector<std::string> expected{sys::path_utf8(chrome() / "Default" / "Preferences"), sys::path_utf8(messages),
                                    sys::path_utf8(addons)};
  std::ranges::sort(expected);
  EXPECT_EQ(refused, expected);

  // At the limit itself the file is read.
  write(chrome() / "Default" / "Preferences",
        R"({"extensions":{"settings":{"deep":{"location":4,"manifest":{"name":"Deep"},"x":)" + nested_arrays(124) +
            "}}}}");
  // Four objects enclose the arrays, so 4 + 124 makes 128 levels, which are read, where 4 + 126 =
  // 130 were refused above. The list is a temporary, so the pointer may be compared here but not
  // kept.
  EXPECT_NE(find(inventory(), Browser::chrome, "deep"), nullptr);
}

TEST_F(InventoryFixture, AFileLargerThanTheBoundIsNamedAndTheNextOneRead) {
  const fs::path secure = chrome() / "Default" / "Secure Preferences";
  // With its two braces the file is two bytes over the bound, yet it is valid JSON for an empty
  // object. Parsing it would also lead on to the plain Preferences, so it is the refusal checked
  // below that shows the bound at work.
  write(secure, "{" + std::string(kMaxBrowserFileBytes, ' ') + "}");
  preferences(chrome() / "Default", {{"aaaa", store_entry("Alpha")}});

  const ExtensionInventory found = inventory_extensions_in({local(), roaming()});
  EXPECT_NE(find(found.extensions, Browser::chrome, "aaaa"), nullptr);
  EXPECT_EQ(found.refused_files, (std::vector<RefusedFile>{{sys::path_utf8(secure), FileRefusal::too_large}}));
}

// A side-loaded extension that may read every page and its traffic.
json grabber_entry() {
  // Rated above anything store_entry makes, so in the tests of the limits it has to come out ahead
  // of any number of plain extensions.
  return {{"location", 4}, {"manifest", {{"name", "Grabber"}, {"permissions", {"<all_urls>", "webRequest"}}}}};
}

// A link in the user's folders is never followed, whatever file it stands for:
// a planted one could make the guard read anywhere, charged nothing.
TEST_F(InventoryFixture, LinksAndPipesAreNotRead) {
  const fs::path elsewhere = root_ / "elsewhere";
  // The link targets hold sound content with names found nowhere else, so a link that was followed
  // would show up as "linked", "Linked name" or "linked@x".
  preferences(elsewhere / "prefs", {{"linked", grabber_entry()}});
  write(elsewhere / "messages.json", R"({"appName":{"message":"Linked name"}})");
  write(elsewhere / "extensions.json",
        json{{"addons", {{{"id", "linked@x"}, {"type", "extension"}, {"location", "app-profile"}}}}}.dump());

  // Each profile also holds a plain file, so the profile itself is read.
  preferences(chrome() / "Linked", json::object());
  preferences(chrome() / "Piped", json::object());
  json named = store_entry("__MSG_appName__");
  named["path"] = "named";
  preferences(chrome() / "Default", {{"named", named}});
  // A link is made without going through write(), so the folders that are to hold it must exist
  // first.
  fs::create_directories(chrome() / "Default" / "Extensions" / "named" / "_locales" / "en");
  fs::create_directories(firefox() / "p.default");
  const auto preferences_link =
      SymbolicLink::to_file(elsewhere / "prefs" / "Preferences", chrome() / "Linked" / "Secure Preferences");
  // The first link tells whether the system allows links at all; without them there is nothing to
  // test.
  if (!preferences_link) GTEST_SKIP() << preferences_link.error();
  const auto messages_link = SymbolicLink::to_file(
      elsewhere / "messages.json", chrome() / "Default" / "Extensions" / "named" / "_locales" / "en" / "messages.json");
  const auto extensions_link =
      SymbolicLink::to_file(elsewhere / "extensions.json", firefox() / "p.default" / "extensions.json");
  ASSERT_TRUE(messages_link && extensions_link) << "a system that made one link makes the others";
#ifndef _WIN32
  // A pipe without a writer: opening it to read would wait for ever. Windows
  // keeps its pipes out of the folders.
  ASSERT_EQ(::mkfifo((chrome() / "Piped" / "Secure Preferences").c_str(), 0600), 0);
#endif

  const ExtensionInventory found = inventory_extensions_in({local(), roaming()});
  // The one left is "named", from the plain Preferences of Default. The linked and piped profiles
  // hold only empty settings besides, and the Firefox list is a link.
  ASSERT_EQ(found.extensions.size(), 1u);
  EXPECT_EQ(found.extensions[0].name, "__MSG_appName__") << "the locale file is a link";
  EXPECT_TRUE(found.refused_files.empty()) << "passed over as unreadable, without a word";
}

// 3000 plain entries, the Grabber and the wordy one make 3002, of which 256 are kept and 2746
// counted as passed over. Choosing by risk has to look at all of them, since the riskiest stands
// last in the file.
TEST_F(InventoryFixture, AProfileListingThousandsKeepsTheRiskiestWithinTheLimit) {
  json settings;
  for (int i = 0; i < 3000; ++i) settings["a" + std::to_string(i)] = store_entry("Notes " + std::to_string(i));
  // JSON objects are written with their keys in order here, which is what puts this id after all
  // the others.
  settings["zzzz"] = grabber_entry();  // met last
  // Texts and lists as long as a hostile program may write them.
  json wordy = grabber_entry();
  wordy["manifest"]["name"] = std::string(100'000, 'n') + "\u00e9";
  wordy["manifest"]["version"] = std::string(10'000, '1');
  for (int i = 0; i < 1000; ++i) wordy["manifest"]["permissions"].push_back("api" + std::to_string(i));
  for (int i = 0; i < 1000; ++i)
    wordy["manifest"]["permissions"].push_back("https://" + std::string(200, 'h') + std::to_string(i) + "/*");
  wordy["manifest"]["permissions"].push_back("cookies");  // declared last
  settings["wordy" + std::string(1000, 'w')] = wordy;
  preferences(chrome() / "Default", settings);

  const ExtensionInventory found = inventory_extensions_in({local(), roaming()});
  ASSERT_EQ(found.extensions.size(), 256u);
  EXPECT_EQ(found.passed_over, 3002u - 256u);
  EXPECT_EQ(found.extensions[0].name, "Grabber") << "the riskiest are kept, wherever they are listed";
  const BrowserExtension& kept = found.extensions[1];
  EXPECT_EQ(kept.risk, RiskLevel::high);
  // The cut is made in bytes: of 100,000 letters the first 128 stay, and the accented one at the
  // end is never reached.
  EXPECT_EQ(kept.name, std::string(100'000, 'n').substr(0, 128));
  EXPECT_EQ(kept.id.size(), 128u);
  EXPECT_EQ(kept.version.size(), 64u);
  // Of the 1002 permissions that are not hosts 32 are kept, and 32 of the 1001 hosts. Cookies,
  // declared after all of them, must still raise its flag, so the judging comes before the
  // cutting.
  EXPECT_EQ(kept.permissions.size(), 32u);
  EXPECT_EQ(kept.hosts.size(), 32u);
  EXPECT_TRUE(std::ranges::all_of(kept.hosts, [](const std::string& h) { return h.size() <= 128; }));
  EXPECT_NE(std::ranges::find(kept.flags, "ext.flag.cookies"), kept.flags.end())
      << "judged on everything declared, not on what is kept";
  EXPECT_EQ(found.extensions[2].name, "Notes 0");
  // Two risky entries leave 254 places for the notes, sorted as text: 0, 1 and 10 come first, the
  // numbers beginning with 100 to 109 fill places 4 to 113, "11" and its longer forms 114 to 224,
  // 12 is 225, 120 to 121 with theirs end at 247, 122 is 248, and 1225 is the 254th.
  EXPECT_EQ(found.extensions[255].name, "Notes 1225") << "then in display order";

  // A name cut inside a character ends before it.
  wordy["manifest"]["name"] = std::string(127, 'n') + "\u00e9";
  preferences(chrome() / "Default", {{"wordy", wordy}});
  // The accented letter takes two bytes in UTF-8, at places 128 and 129. A cut at 128 would leave
  // half of it, so the name ends after 127.
  EXPECT_EQ(inventory()[0].name, std::string(127, 'n'));
}

// Chrome keeps an unpacked extension's folder in each entry: entries that any
// program of the user writes can all name one folder.
TEST_F(InventoryFixture, AFolderNamedByManyEntriesIsReadOnce) {
  const fs::path folder = root_ / "dev" / "shared";
  write(folder / "manifest.json", R"({"name":"__MSG_title__","version":"1","default_locale":"de"})");
  std::vector<RefusedFile> locales;
  // The order matters: the refusals are compared as a list, and this is the order in which the
  // files are looked for, the manifest's default locale first and then the fallbacks.
  for (const char* locale : {"de", "en", "en_US", "fr"}) {
    const fs::path file = folder / "_locales" / locale / "messages.json";
    write(file, "");
    // Growing the empty file by its size alone takes it one byte past the bound without building
    // that much text in memory.
    fs::resize_file(file, kMaxBrowserFileBytes + 1);
    locales.push_back({sys::path_utf8(file), FileRefusal::too_large});
  }
  json settings{{"other", grabber_entry()}};
  // All 300 entries lead to the same four locale files. Without remembering what was already met,
  // each file would be refused and reported 300 times.
  for (int i = 0; i < 300; ++i)
    settings["u" + std::to_string(i)] = {{"location", 8}, {"path", utf8(folder)}, {"disable_reasons", json::array()}};
  preferences(chrome() / "Default", settings);

  const ExtensionInventory found = inventory_extensions_in({local(), roaming()});
  EXPECT_EQ(found.refused_files, locales) << "each file met once";
  ASSERT_FALSE(found.extensions.empty());
  EXPECT_EQ(found.extensions[0].name, "Grabber");
  EXPECT_EQ(found.extensions[1].name, "__MSG_title__");
  EXPECT_EQ(found.extensions[1].version, "1") << "the manifest is read for every entry that names it";
}

// Once the budget for the folders' files is spent, the remaining manifests are refused, but their
// extensions stay in the list, flagged, and each refusal is reported.
TEST_F(InventoryFixture, AnInventoryReadsNoMoreThanItsBudgets) {
  // Ten manifests of 6 KiB in folders of their own, against 64 KiB for the
  // folders' files: each costs its size and the look for it.
  const std::string manifest = R"({"name":"Ok","version":"1.0","pad":")" + std::string(6 * 1024, ' ') + "\"}";
  json settings;
  for (int i = 0; i < 10; ++i) {
    const fs::path folder = root_ / "dev" / std::to_string(i);
    write(folder / "manifest.json", manifest);
    settings["u" + std::to_string(i)] = {{"location", 8}, {"path", utf8(folder)}};
  }
  preferences(chrome() / "Default", settings);

  const ExtensionInventory found =
      inventory_extensions_in({local(), roaming()}, {.profile_files = kProfileFilesBudget, .folder_files = 64 * 1024});
  ASSERT_EQ(found.extensions.size(), 10u) << "every entry is still judged";
  const auto read = std::ranges::count_if(found.extensions, [](const BrowserExtension& e) { return e.name == "Ok"; });
  // A manifest is 36 + 6144 + 2 = 6182 bytes, so ten come to 61,820 and would fit the 65,536 by
  // size alone; any refusal comes from the cost added for each look. The division rounds down
  // because a manifest is read whole or not at all.
  EXPECT_EQ(read, 64 * 1024 / (manifest.size() + kFileLookCost));
  for (const BrowserExtension& e : found.extensions)
    EXPECT_TRUE(e.name == "Ok" || std::ranges::find(e.flags, "ext.flag.folder_unreadable") != e.flags.end()) << e.id;
  ASSERT_EQ(found.refused_files.size(), 10u - read);
  EXPECT_TRUE(
      std::ranges::all_of(found.refused_files, [](const RefusedFile& f) { return f.why == FileRefusal::over_budget; }));

  // With nothing to spend on profile files, even the look is refused. Both names are still
  // reported, in the order in which a profile's files are tried.
  const ExtensionInventory none = inventory_extensions_in({local(), roaming()}, {.profile_files = 0});
  EXPECT_TRUE(none.extensions.empty());
  EXPECT_EQ(
      none.refused_files,
      (std::vector<RefusedFile>{{sys::path_utf8(chrome() / "Default" / "Secure Preferences"), FileRefusal::over_budget},
                                {sys::path_utf8(chrome() / "Default" / "Preferences"), FileRefusal::over_budget}}))
      << "not even looked for";
}

// What the budget leaves unspent after one browser's or profile's turn goes
// to the files still to read, and where the files need more than the whole
// budget, each share leaves those read after it what they need.
TEST_F(InventoryFixture, SharesGoWhereTheFilesNeedThem) {
  constexpr std::uint64_t kBudget = std::uint64_t{1} << 20;
  // Any text is longer than zero bytes, so a file of this size gets no padding and stays as its
  // listing makes it.
  constexpr std::uint64_t kSmall = 0;
  struct Profile {
    std::uint64_t bytes;  // of its only file, kSmall for a plain one
    const char* listed;   // the extension it lists
    bool refused = false;
  };
  struct Case {
    const char* name;
    std::uint64_t budget;
    std::vector<Profile> chrome;  // in listing order
    std::vector<Profile> edge;
    std::vector<Profile> firefox;  // in listing order
    std::vector<Browser> unread;
  };
  // In the cases of 600 KiB against 1024 KiB an equal split between two browsers, 512 KiB each,
  // would refuse the large file though all would fit together. Four files of 300 KiB need 1200, so
  // one must go; the other three take 900 and leave room for the small ones. Of three files of 900
  // KiB only one can be read, the last.
  const Case cases[] = {
      {"a profile as large as years of use make one, beside four small ones and another browser",
       kProfileFilesBudget,
       {{10 << 20, "big"}, {kSmall, "c1"}, {kSmall, "c2"}, {kSmall, "c3"}, {kSmall, "c4"}},
       {{kSmall, "edge"}},
       {},
       {}},
      {"a large profile listed first, beside small ones and another browser",
       kBudget,
       {{600 << 10, "big"}, {kSmall, "c1"}, {kSmall, "c2"}},
       {{kSmall, "edge"}},
       {},
       {}},
      {"a large browser beside small ones", kBudget, {{700 << 10, "big"}}, {{kSmall, "edge"}}, {{kSmall, "fx"}}, {}},
      {"a large Firefox profile listed first, beside small ones",
       kBudget,
       {{kSmall, "chrome"}},
       {},
       {{600 << 10, "big"}, {kSmall, "fx1"}, {kSmall, "fx2"}},
       {}},
      {"profiles that need more than their browser's share: the first is refused, the others read what it left",
       kBudget,
       {{300 << 10, "h0", true}, {300 << 10, "h1"}, {300 << 10, "h2"}, {300 << 10, "h3"}, {kSmall, "small"}},
       {{kSmall, "edge"}},
       {},
       {Browser::chrome}},
      {"a browser that needs more than the whole budget leaves another its own",
       kBudget,
       {{900 << 10, "h0", true}, {900 << 10, "h1", true}, {900 << 10, "h2"}},
       {{kSmall, "edge"}},
       {},
       {Browser::chrome}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so the profiles of the case before must go, or they would be
    // read and charged again.
    fs::remove_all(local());
    fs::remove_all(roaming());
    std::set<std::string> expected;
    std::vector<RefusedFile> refused;
    // The profile folders are made first, then given their files in the
    // order in which the inventory lists them.
    const auto plant = [&](const fs::path& root, const std::vector<Profile>& profiles, const char* file,
                           const std::function<json(const char*)>& listing) {
      // Leaves the browser's folder unmade, so that the browser is absent in this case; the
      // listing below would also throw on a folder that does not exist.
      if (profiles.empty()) return;
      for (std::size_t i = 0; i < profiles.size(); ++i) fs::create_directories(root / ("Profile " + std::to_string(i)));
      std::vector<fs::path> folders;
      // The order of a directory listing is unspecified, so "Profile 0" need not come first. From
      // here on a profile's index means its place in the listing, which is what decides who is
      // read before whom.
      for (const auto& entry : fs::directory_iterator(root)) folders.push_back(entry.path());
      for (std::size_t i = 0; i < profiles.size(); ++i) {
        std::string text = listing(profiles[i].listed).dump();
        if (profiles[i].bytes > text.size()) {
          // The padding goes in before the last brace, as a further member of the outermost
          // object. Its frame takes nine bytes, eight before the text and the closing quote after,
          // hence the 9 subtracted; a requested size must exceed the plain text by at least that
          // much or the subtraction wraps round.
          text.insert(text.size() - 1, R"(,"pad":")" + std::string(profiles[i].bytes - text.size() - 9, 'p') + "\"");
          // Inside a lambda this ends only the lambda and not the test, and it compiles only
          // because the lambda returns nothing.
          ASSERT_EQ(text.size(), profiles[i].bytes);
        }
        write(folders[i] / file, text);
        // Refusals are collected in planting order, browser by browser and profile by profile,
        // because they are compared below as a list.
        if (profiles[i].refused)
          refused.push_back({sys::path_utf8(folders[i] / file), FileRefusal::over_budget});
        else
          expected.insert(profiles[i].listed);
      }
    };
    const auto settings = [](const char* id) { return json{{"extensions", {{"settings", {{id, store_entry(id)}}}}}}; };
    plant(chrome(), c.chrome, "Secure Preferences", settings);
    plant(edge(), c.edge, "Preferences", settings);
    plant(firefox(), c.firefox, "extensions.json", [](const char* id) {
      return json{{"addons", {{{"id", id}, {"type", "extension"}, {"location", "app-profile"}}}}};
    });

    const ExtensionInventory found = inventory_extensions_in({local(), roaming()}, {.profile_files = c.budget});
    std::set<std::string> listed;
    for (const BrowserExtension& e : found.extensions) listed.insert(e.id);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(found.refused_files, refused);
    // A browser is named here once however many of its files were refused: Chrome loses two in the
    // last case and still appears a single time.
    EXPECT_EQ(found.unread, c.unread);
  }
}

// Any program of the user can make thousands of profile folders: a browser's
// folder is read no further than the profiles' count, and says so.
TEST_F(InventoryFixture, ABrowsersFolderIsReadNoFurtherThanTheProfilesCount) {
  // Two profiles more than are read, each with an id of its own, so that the number of Chrome
  // extensions equals the number of profiles read.
  for (std::size_t i = 0; i < kMaxProfiles + 2; ++i)
    preferences(chrome() / ("Profile " + std::to_string(i)), {{"id" + std::to_string(i), store_entry("Tool")}});
  write(firefox() / "p.default" / "extensions.json",
        json{{"addons", {{{"id", "fx@x"}, {"type", "extension"}, {"location", "app-profile"}}}}}.dump());

  const ExtensionInventory found = inventory_extensions_in({local(), roaming()});
  // Only the count is checked, as the listing order decides which two are left out. It can hold
  // only while kMaxProfiles is no greater than the number of extensions kept by default, 256.
  EXPECT_EQ(std::ranges::count(found.extensions, Browser::chrome, &BrowserExtension::browser), kMaxProfiles);
  EXPECT_NE(find(found.extensions, Browser::firefox, "fx@x"), nullptr);
  // The refusal names the browser's folder and not the profiles left out, so it stays one record
  // however many there are.
  EXPECT_EQ(found.refused_files,
            (std::vector<RefusedFile>{{sys::path_utf8(chrome()), FileRefusal::too_many_profiles}}));
  EXPECT_EQ(found.unread, std::vector<Browser>{Browser::chrome});
}

}  // namespace
}  // namespace quorv::organs
