/*
 * Lists the extensions of the Chromium-family browsers and Firefox from the files in their profile
 * folders, and rates the risk of each. inventory_extensions_in goes through the known browser
 * folders; the readers turn each profile's JSON entries into records, have classify_extension rate
 * them, and add them to one shared inventory, together with the files that were refused. Sorting
 * comes last. The JSON lookups return pointers into the parsed document, or null, so a document
 * has to outlive what was looked up in it.
 */
#include "organs/extension_inventory.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <set>
#include <span>

#include <nlohmann/json.hpp>

#include "organs/browser_file.hpp"
#include "organs/extension_risk.hpp"
#include "organs/file_safety.hpp"
#include "sys/unicode_lower.hpp"
#include "sys/utf.hpp"

namespace quorv::organs {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// Goes through char8_t because a path built from plain char is read in the system's code page on
// Windows, which would garble names outside ASCII.
fs::path utf8_path(std::string_view text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// Only the members on `keep` are built. A file refused for its size or its
// nesting is passed over like an unreadable one, and named in `refused`.
std::optional<json> read_json(const fs::path& file, std::span<const std::string_view> keep,
                              std::vector<RefusedFile>& refused) {
  BrowserFile read = read_browser_file(file, keep);
  if (read.refusal) refused.push_back({sys::path_utf8(file), *read.refusal});
  return std::move(read.document);
}

// The members each file is read for; the rest of a document is never built.
constexpr std::array<std::string_view, 2> kSettingsMembers = {"extensions", "settings"};
constexpr std::array<std::string_view, 1> kAddonsMembers = {"addons"};
constexpr std::span<const std::string_view> kWholeDocument;

// Accepts null and returns null for a missing step, so calls can be nested without a test between
// them. The result points into the given object.
const json* member(const json* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto found = object->find(key);
  return found == object->end() ? nullptr : &*found;
}

// RFC 6901; none when any step is missing or of the wrong kind.
const json* at_pointer(const json& document, const char* pointer) {
  // The library throws on a malformed pointer; the caller then sees the same null as for a missing
  // step.
  try {
    const json::json_pointer where(pointer);
    return document.contains(where) ? &document.at(where) : nullptr;
  } catch (const json::exception&) {
    return nullptr;
  }
}

std::optional<std::string> string_at(const json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// A number without a fractional part, as a double: 3.0 counts, 3.5 does not.
std::optional<double> whole_number(const json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  // Integers beyond 2^53 may be rounded here. The callers compare only with small numbers, where a
  // double is exact.
  const double number = value->get<double>();
  if (std::trunc(number) != number) return std::nullopt;
  return number;
}

void sort_unique(std::vector<std::string>& texts) {
  // std::unique drops only neighbouring duplicates, so the sort has to come first.
  std::ranges::sort(texts);
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

bool is_regular_file_here(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow a link, so a link to a file is not a regular file here. A path
  // that cannot be examined is not one either.
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

bool holds_preferences(const fs::path& folder) {
  return is_regular_file_here(folder / "Secure Preferences") || is_regular_file_here(folder / "Preferences");
}

bool is_walkable_root(const fs::path& folder) {
  std::error_code ec;
  // is_directory follows links, so the second test is what turns away a root that is only a link
  // to a folder.
  return fs::is_directory(folder, ec) && !is_link_or_junction(folder);
}

// ---- Chromium family ----

struct ChromiumRoot {
  Browser browser;
  // Chooses the base folder: roaming application data when true, local when false.
  bool roaming;
  std::array<const char*, 3> folder;  // path components; trailing ones may be null
};
constexpr std::array<ChromiumRoot, 5> kChromiumRoots = {{
    {Browser::chrome, false, {"Google", "Chrome", "User Data"}},
    {Browser::edge, false, {"Microsoft", "Edge", "User Data"}},
    {Browser::brave, false, {"BraveSoftware", "Brave-Browser", "User Data"}},
    {Browser::vivaldi, false, {"Vivaldi", "User Data", nullptr}},
    {Browser::opera, true, {"Opera Software", "Opera Stable", nullptr}},
}};

// The settings entry's `location`, 1 to 10; 8 is an extension loaded unpacked
// from a folder.
constexpr std::array<ExtensionOrigin, 10> kChromiumLocations = {
    ExtensionOrigin::store,   ExtensionOrigin::sideloaded, ExtensionOrigin::sideloaded, ExtensionOrigin::sideloaded,
    ExtensionOrigin::builtin, ExtensionOrigin::store,      ExtensionOrigin::policy,     ExtensionOrigin::sideloaded,
    ExtensionOrigin::policy,  ExtensionOrigin::builtin};

// A double, like the numbers whole_number gives.
constexpr double kUnpackedLocation = 8;

// An unpacked extension's manifest is far below this; a larger file is not one.
constexpr std::uint64_t kMaxManifestBytes = 1 << 20;

// The browser keeps no copy of an unpacked extension's manifest in its
// settings: it reads "manifest.json" in the extension's folder.
bool is_unpacked(const json& entry) {
  // All three conditions must hold. A missing or fractional location gives an empty optional,
  // which never equals 8.
  return !entry.contains("manifest") && whole_number(member(&entry, "location")) == kUnpackedLocation &&
         string_at(member(&entry, "path"));
}

// A path that names another machine (or a device): reading it would make the
// guard reach out over the network.
bool is_remote_or_device(const fs::path& path) {
  // Looks at the text alone and touches no disk. "\\server\share" and "//server/share" both match;
  // "C:\ext" does not.
  const std::u8string text = path.u8string();
  const auto separator = [](char8_t c) { return c == u8'\\' || c == u8'/'; };
  return text.size() >= 2 && separator(text[0]) && separator(text[1]);
}

// The folder is named by settings that any program of the user can write: one
// elsewhere on the network, or reached through a link or junction, is not read.
std::optional<json> unpacked_manifest(const fs::path& folder, std::vector<RefusedFile>& refused) {
  const fs::path file = folder / "manifest.json";
  // The order matters: the remote test reads only the text, while the two after it access the
  // folder and would already reach out to the other machine.
  if (is_remote_or_device(folder) || !is_plain_directory(folder) || !is_regular_file_here(file)) return std::nullopt;
  // Measured before anything is parsed. A file of exactly 1,048,576 bytes still passes.
  const std::optional<std::uint64_t> size = entry_size_no_follow(file);
  if (!size || *size > kMaxManifestBytes) return std::nullopt;
  std::optional<json> manifest = read_json(file, kWholeDocument, refused);
  // A manifest that parses as an array or a plain value is refused, so a result always holds an
  // object.
  if (!manifest || !manifest->is_object()) return std::nullopt;
  return manifest;
}

ExtensionOrigin chromium_origin(const json* location) {
  const auto number = whole_number(location);
  // The range is checked before the cast to an index. Location 7 reads index 6, policy; 0, 11, 3.5
  // or no number at all is unknown.
  if (!number || *number < 1 || *number > 10) return ExtensionOrigin::unknown;
  return kChromiumLocations[static_cast<std::size_t>(*number) - 1];
}

// Reasons may come as a number, a list or an object. The extension is enabled when they are
// missing, 0 or empty; any other number or a filled list means disabled. Other kinds of value
// count as no reason.
bool chromium_enabled(const json* reasons) {
  if (reasons == nullptr) return true;
  if (reasons->is_object() || reasons->is_array()) return reasons->empty();
  if (reasons->is_number()) return whole_number(reasons) == 0.0;
  return true;
}

// The locale folder's name comes from the extension's own manifest: anything
// that could step out of the "_locales" folder is refused.
bool is_plain_locale(std::string_view locale) {
  // "pt_BR" passes; "..", "a/b" and "C:" do not.
  return !locale.empty() && locale.find_first_of("/\\:") == std::string_view::npos &&
         locale.find("..") == std::string_view::npos;
}

std::optional<std::string> localised_name(const std::string& name, const std::optional<fs::path>& folder,
                                          const std::optional<std::string>& default_locale,
                                          std::vector<RefusedFile>& refused) {
  // The prefix has 6 characters and the suffix 2, so the length test keeps them from overlapping
  // and the subtraction below from wrapping. "__MSG_appName__" has 15 characters and gives a key
  // of 7, "appName".
  if (!folder || name.size() < 8 || !name.starts_with("__MSG_") || !name.ends_with("__")) return std::nullopt;
  const std::string key = name.substr(6, name.size() - 8);
  std::vector<std::string> locales;
  // The extension's own default is tried first, then the fixed fallbacks. A locale whose file is
  // missing or lacks the key gives way to the next.
  if (default_locale && is_plain_locale(*default_locale)) locales.push_back(*default_locale);
  for (const char* fallback : {"en", "en_US", "fr"}) locales.emplace_back(fallback);
  for (const std::string& locale : locales) {
    const auto messages =
        read_json(*folder / "_locales" / utf8_path(locale) / "messages.json", kWholeDocument, refused);
    if (!messages) continue;
    if (const auto message = string_at(member(member(&*messages, key), "message"))) return message;
  }
  return std::nullopt;
}

void split_manifest_permissions(const json* manifest, BrowserExtension& record) {
  // Replaces the record's hosts, so this runs only while the record has no rights yet.
  record.hosts = string_array(member(manifest, "host_permissions"));
  for (std::string& permission : string_array(member(manifest, "permissions"))) {
    if (permission.find("://") != std::string::npos || permission.starts_with("<"))
      record.hosts.push_back(std::move(permission));
    else
      record.permissions.push_back(std::move(permission));
  }
}

void read_chromium_rights(const json& entry, const json* manifest, BrowserExtension& record) {
  const json* granted = member(&entry, "granted_permissions");
  // Granted permissions win whenever the member is present, even if it is empty; the active ones
  // are read only in its absence.
  const json* rights = granted != nullptr ? granted : member(&entry, "active_permissions");
  record.permissions = string_array(member(rights, "api"));
  record.hosts = string_array(member(rights, "explicit_host"));
  std::ranges::move(string_array(member(rights, "scriptable_host")), std::back_inserter(record.hosts));
  // What the manifest asks for stands in only when the settings name neither permissions nor
  // hosts.
  if (record.permissions.empty() && record.hosts.empty()) split_manifest_permissions(manifest, record);
  // Added whatever the source of the rights above, because a content script reaches the pages it
  // matches without a host permission.
  if (const json* scripts = member(manifest, "content_scripts"); scripts != nullptr && scripts->is_array())
    for (const json& script : *scripts)
      if (script.is_object())
        std::ranges::move(string_array(member(&script, "matches")), std::back_inserter(record.hosts));
  // The same pattern can come from several of these lists and is kept once.
  sort_unique(record.hosts);
}

BrowserExtension chromium_record(Browser browser, const std::string& id, const json& entry, const fs::path& profile,
                                 std::vector<RefusedFile>& refused) {
  BrowserExtension record;
  record.browser = browser;
  record.id = id;
  record.origin = chromium_origin(member(&entry, "location"));
  record.enabled = chromium_enabled(member(&entry, "disable_reasons"));
  record.is_signed = true;

  std::optional<fs::path> folder;
  if (const auto path = string_at(member(&entry, "path"))) {
    const fs::path given = utf8_path(*path);
    // A relative path such as "abc/1.0_0" lies below the profile's Extensions folder; an absolute
    // one is taken as given.
    folder = given.is_absolute() ? given : profile / "Extensions" / given;
  }
  // Declared out here because the manifest pointer below may point into it until the record is
  // finished.
  std::optional<json> unpacked;
  const bool from_folder = is_unpacked(entry);
  if (from_folder && folder) unpacked = unpacked_manifest(*folder, refused);
  const json* manifest = from_folder ? (unpacked ? &*unpacked : nullptr) : member(&entry, "manifest");
  // As null, an unusable manifest makes the lookups below find nothing, and the fallbacks apply.
  if (manifest != nullptr && !manifest->is_object()) manifest = nullptr;
  // Without a name the id is shown. A name that is a message placeholder is replaced below if a
  // translation is found, and otherwise kept as it is.
  record.name = string_at(member(manifest, "name")).value_or(id);
  record.version = string_at(member(manifest, "version")).value_or("?");
  if (auto name = localised_name(record.name, folder, string_at(member(manifest, "default_locale")), refused))
    record.name = std::move(*name);

  // Has to run before the rating, which works on the permissions and hosts gathered here.
  read_chromium_rights(entry, manifest, record);
  ExtensionRisk risk = classify_extension(record.permissions, record.hosts, record.origin, record.is_signed);
  record.risk = risk.risk;
  record.flags = std::move(risk.flags);
  if (from_folder && !unpacked) {
    // Listed with what the settings say; what the folder holds stays unknown.
    record.flags.push_back("ext.flag.folder_unreadable");
    // Raises a lower rating to notice and leaves a higher one alone.
    record.risk = std::max(record.risk, RiskLevel::notice);
  }
  return record;
}

// The settings of the first preferences file that has them; none when neither does.
std::optional<json> chromium_settings(const fs::path& profile, std::vector<RefusedFile>& refused) {
  // The first file that has the member decides, even if its settings are empty; the second is then
  // not opened.
  for (const char* file : {"Secure Preferences", "Preferences"}) {
    // The document ends with each round of the loop, so the settings are moved out of it instead
    // of being pointed to.
    std::optional<json> document = read_json(profile / file, kSettingsMembers, refused);
    if (document && at_pointer(*document, "/extensions/settings") != nullptr)
      return std::move((*document)["extensions"]["settings"]);
  }
  return std::nullopt;
}

std::vector<fs::path> chromium_profiles(const fs::path& root) {
  std::vector<fs::path> profiles;
  DirectoryListing listing = list_directory(root);
  if (listing.finished) return profiles;  // unlistable or empty: no profile at all
  while (auto profile = next_chromium_profile(listing)) profiles.push_back(std::move(*profile));
  // A root that holds preferences itself is a profile too. It comes last, so an extension also
  // found in a subfolder is recorded from there.
  if (holds_preferences(root)) profiles.push_back(root);
  return profiles;
}

void read_chromium_root(Browser browser, const fs::path& root, ExtensionInventory& out) {
  // Shared by the profiles of one browser: an id found in several is listed once, from the first
  // usable entry. Another browser has its own set and may list the same id again.
  std::set<std::string> seen;
  for (const fs::path& profile : chromium_profiles(root)) {
    const auto settings = chromium_settings(profile, out.refused_files);
    if (!settings || !settings->is_object()) continue;
    for (const auto& [id, entry] : settings->items()) {
      // An entry passed over here is not marked as seen, so a later profile can still supply a
      // usable one for the same id.
      if (seen.contains(id) || !entry.is_object() || (!entry.contains("manifest") && !is_unpacked(entry))) continue;
      seen.insert(id);
      out.extensions.push_back(chromium_record(browser, id, entry, profile, out.refused_files));
    }
  }
}

// ---- Firefox ----

struct FirefoxLocation {
  std::string_view location;
  ExtensionOrigin origin;
};
constexpr std::array<FirefoxLocation, 11> kFirefoxLocations = {{
    {"app-global", ExtensionOrigin::builtin},
    {"app-builtin", ExtensionOrigin::builtin},
    {"app-system-share", ExtensionOrigin::builtin},
    {"app-system-addons", ExtensionOrigin::builtin},
    {"app-builtin-addons", ExtensionOrigin::builtin},
    {"app-system-defaults", ExtensionOrigin::builtin},
    {"app-profile", ExtensionOrigin::store},
    {"app-temporary", ExtensionOrigin::sideloaded},
    {"winreg-app-user", ExtensionOrigin::sideloaded},
    {"winreg-app-global", ExtensionOrigin::sideloaded},
    {"app-system-profile", ExtensionOrigin::policy},
}};

// Mozilla gives its own add-ons identifiers in one of these two domains.
bool is_mozilla_id(std::string_view id) { return id.ends_with("@mozilla.org") || id.ends_with("@mozilla.com"); }

ExtensionOrigin firefox_origin(const std::optional<std::string>& location, std::string_view id) {
  // A known location decides by itself, so an add-on in "app-profile" is from the store whatever
  // its id. The id counts only when the location is missing or not in the table.
  if (location)
    for (const FirefoxLocation& known : kFirefoxLocations)
      if (known.location == *location) return known.origin;
  return is_mozilla_id(id) ? ExtensionOrigin::builtin : ExtensionOrigin::unknown;
}

BrowserExtension firefox_record(const json& addon, std::string id) {
  BrowserExtension record;
  record.browser = Browser::firefox;
  // Reads the id, so it has to come before the move on the next line.
  record.origin = firefox_origin(string_at(member(&addon, "location")), id);
  record.id = std::move(id);
  const auto signed_state = whole_number(member(&addon, "signedState"));
  // Built-in add-ons count as signed without a look at the state. For others it must be a whole
  // number above 0; missing, 0 or negative means unsigned.
  record.is_signed = record.origin == ExtensionOrigin::builtin || (signed_state && *signed_state > 0);
  record.permissions = string_array(at_pointer(addon, "/userPermissions/permissions"));
  record.hosts = string_array(at_pointer(addon, "/userPermissions/origins"));
  sort_unique(record.hosts);
  ExtensionRisk risk = classify_extension(record.permissions, record.hosts, record.origin, record.is_signed);
  record.risk = risk.risk;
  record.flags = std::move(risk.flags);
  record.name = string_at(at_pointer(addon, "/defaultLocale/name")).value_or("?");
  record.version = string_at(member(&addon, "version")).value_or("?");
  const json* active = member(&addon, "active");
  // A missing or non-boolean member means disabled, the opposite of the Chromium side, where
  // missing reasons mean enabled.
  record.enabled = active != nullptr && active->is_boolean() && active->get<bool>();
  return record;
}

void read_firefox(const fs::path& profiles, ExtensionInventory& out) {
  if (!is_walkable_root(profiles)) return;
  std::set<std::string> seen;
  DirectoryListing listing = list_directory(profiles);
  while (const auto profile = next_readable_entry(listing)) {
    // A folder without this file gives no document and is passed over, so the entries need not be
    // tested for being profiles.
    const auto document = read_json(profile->path() / "extensions.json", kAddonsMembers, out.refused_files);
    const json* addons = document ? member(&*document, "addons") : nullptr;
    if (addons == nullptr || !addons->is_array()) continue;
    for (const json& addon : *addons) {
      // Themes and other kinds of add-on are left out, and so is an entry without a type.
      if (string_at(member(&addon, "type")) != "extension") continue;
      std::string id = string_at(member(&addon, "id")).value_or("?");
      // The insertion also tells whether the id is new, so the first profile that lists an add-on
      // supplies its record.
      if (!seen.insert(id).second) continue;
      out.extensions.push_back(firefox_record(addon, std::move(id)));
    }
  }
}

// Riskiest first, then by browser and name, so the list reads the same at
// every check.
void sort_for_display(std::vector<BrowserExtension>& extensions) {
  // Pairs each record with its lowered name, so that a name is lowered once and not at every
  // comparison.
  std::vector<std::pair<std::string, BrowserExtension>> keyed;
  keyed.reserve(extensions.size());
  // std::move is only a cast here: the record is moved when the pair is built, after unicode_lower
  // has read the name.
  for (BrowserExtension& e : extensions) keyed.emplace_back(sys::unicode_lower(e.name), std::move(e));
  // A stable sort leaves records with equal risk, browser and lowered name in the order they were
  // read.
  std::ranges::stable_sort(keyed, [](const auto& a, const auto& b) {
    if (a.second.risk != b.second.risk) return a.second.risk > b.second.risk;
    const std::string_view browser_a = browser_name(a.second.browser);
    const std::string_view browser_b = browser_name(b.second.browser);
    if (browser_a != browser_b) return browser_a < browser_b;
    return a.first < b.first;
  });
  extensions.clear();
  for (auto& [name, e] : keyed) extensions.push_back(std::move(e));
}

}  // namespace

// Null or anything but an array gives an empty list, and elements that are not strings are
// dropped, so a lookup's result can be passed in unchecked.
std::vector<std::string> string_array(const json* value) {
  std::vector<std::string> texts;
  if (value == nullptr || !value->is_array()) return texts;
  for (const json& element : *value)
    if (element.is_string()) texts.push_back(element.get<std::string>());
  return texts;
}

// The position is kept in the listing: each call goes on after the last profile found, passing
// over folders without a preferences file.
std::optional<fs::path> next_chromium_profile(DirectoryListing& listing) {
  while (const auto entry = next_readable_entry(listing))
    if (holds_preferences(entry->path())) return entry->path();
  return std::nullopt;
}

ExtensionInventory inventory_extensions_in(const ApplicationDataFolders& folders) {
  ExtensionInventory inventory;
  for (const ChromiumRoot& root : kChromiumRoots) {
    const auto& base = root.roaming ? folders.roaming : folders.local;
    // Without this base folder the browser is skipped and the others are still read.
    if (!base) continue;
    fs::path folder = *base;
    for (const char* component : root.folder)
      if (component != nullptr) folder /= component;
    // A browser that is not installed has no such folder and adds nothing.
    if (is_walkable_root(folder)) read_chromium_root(root.browser, folder, inventory);
  }
  if (folders.roaming) read_firefox(*folders.roaming / "Mozilla" / "Firefox" / "Profiles", inventory);
  // Sorted once all browsers are in, since the order runs across them.
  sort_for_display(inventory.extensions);
  return inventory;
}

}  // namespace quorv::organs
