#include "organs/browser/extension_inventory.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <numeric>
#include <set>
#include <span>

#include <nlohmann/json.hpp>

#include "organs/browser/extension_risk.hpp"
#include "organs/directory_listing.hpp"
#include "organs/file_safety.hpp"
#include "sys/unicode_lower.hpp"

namespace quorv::organs {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

fs::path utf8_path(std::string_view text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// A Chromium profile's preferences, read in this order; the first that has
// extension settings is used.
constexpr std::array<const char*, 2> kPreferencesFiles = {"Secure Preferences", "Preferences"};
constexpr std::array<const char*, 1> kAddonListFiles = {"extensions.json"};

// The members each file is read for; the rest of a document is never built.
constexpr std::array<std::string_view, 2> kSettingsMembers = {"extensions", "settings"};
constexpr std::array<std::string_view, 1> kAddonsMembers = {"addons"};

// What a record keeps of the texts the user's files give it; what is judged
// is judged on everything read.
constexpr std::size_t kKeptIdBytes = 128;
constexpr std::size_t kKeptNameBytes = 128;
constexpr std::size_t kKeptVersionBytes = 64;
constexpr std::size_t kKeptListTexts = 32;
constexpr std::size_t kKeptListTextBytes = 128;

const json* member(const json* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto found = object->find(key);
  return found == object->end() ? nullptr : &*found;
}

// RFC 6901; none when any step is missing or of the wrong kind.
const json* at_pointer(const json& document, const char* pointer) {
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
  const double number = value->get<double>();
  if (std::trunc(number) != number) return std::nullopt;
  return number;
}

void sort_unique(std::vector<std::string>& texts) {
  std::ranges::sort(texts);
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

bool is_regular_file_here(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

bool holds_preferences(const fs::path& folder) {
  return std::ranges::any_of(kPreferencesFiles, [&](const char* file) { return is_regular_file_here(folder / file); });
}

bool is_walkable_root(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec) && !is_link_or_junction(folder);
}

// A browser's profiles in listing order, as many as one inventory reads.
struct ProfileFolders {
  std::vector<fs::path> folders;
  std::vector<std::uint64_t> needs;  // by folder, once weighed: what reading its files takes
  bool cut = false;                  // the folder holds more than was looked at

  void add(fs::path folder) {
    if (folders.size() == kMaxProfiles)
      cut = true;
    else
      folders.push_back(std::move(folder));
  }

  void weigh(std::span<const char* const> files) {
    for (const fs::path& folder : folders)
      needs.push_back(
          std::accumulate(files.begin(), files.end(), std::uint64_t{0},
                          [&](std::uint64_t sum, const char* file) { return sum + profile_file_need(folder / file); }));
  }

  [[nodiscard]] std::uint64_t need() const { return std::accumulate(needs.begin(), needs.end(), std::uint64_t{0}); }
};

// The entries of the browser's folder that `holds` takes for profiles, among
// its first entries.
template <class Holds>
ProfileFolders profile_folders(DirectoryListing& listing, Holds holds) {
  ProfileFolders profiles;
  for (std::size_t looked = 0; const auto entry = next_readable_entry(listing); ++looked) {
    if (looked == kMaxProfileFolderEntries || profiles.cut) {
      profiles.cut = true;
      break;
    }
    if (holds(entry->path())) profiles.add(entry->path());
  }
  return profiles;
}

// Riskiest first, then by browser and name, so the list reads the same at
// every check.
void sort_for_display(std::vector<BrowserExtension>& extensions) {
  std::vector<std::pair<std::string, BrowserExtension>> keyed;
  keyed.reserve(extensions.size());
  for (BrowserExtension& e : extensions) keyed.emplace_back(sys::unicode_lower(e.name), std::move(e));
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

// The text cut to at most `max_bytes`, on a character's first byte.
void cut_utf8(std::string& text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return;
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

void cut_list(std::vector<std::string>& texts) {
  if (texts.size() > kKeptListTexts) texts.resize(kKeptListTexts);
  for (std::string& text : texts) cut_utf8(text, kKeptListTextBytes);
}

// The first extensions in display order, as many as the limit, each with
// texts of bounded size; the rest are only counted. The list is sorted and cut
// each time it doubles the limit, so it never holds more than twice that.
class KeptExtensions {
 public:
  explicit KeptExtensions(std::size_t limit) : limit_(limit) {}

  void add(BrowserExtension extension) {
    cut_utf8(extension.id, kKeptIdBytes);
    cut_utf8(extension.name, kKeptNameBytes);
    cut_utf8(extension.version, kKeptVersionBytes);
    cut_list(extension.permissions);
    cut_list(extension.hosts);
    extensions_.push_back(std::move(extension));
    if (extensions_.size() >= 2 * limit_) cut();
  }

  void finish(ExtensionInventory& out) && {
    cut();
    out.extensions = std::move(extensions_);
    out.passed_over = passed_over_;
  }

 private:
  void cut() {
    sort_for_display(extensions_);
    if (extensions_.size() <= limit_) return;
    passed_over_ += extensions_.size() - limit_;
    extensions_.resize(limit_);
  }

  std::size_t limit_;
  std::vector<BrowserExtension> extensions_;
  std::size_t passed_over_ = 0;
};

// ---- Chromium family ----

struct ChromiumRoot {
  Browser browser;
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

constexpr double kUnpackedLocation = 8;

// The browser keeps no copy of an unpacked extension's manifest in its
// settings: it reads "manifest.json" in the extension's folder.
bool is_unpacked(const json& entry) {
  return !entry.contains("manifest") && whole_number(member(&entry, "location")) == kUnpackedLocation &&
         string_at(member(&entry, "path"));
}

// A path that names another machine (or a device): reading it would make the
// guard reach out over the network.
bool is_remote_or_device(const fs::path& path) {
  const std::u8string text = path.u8string();
  const auto separator = [](char8_t c) { return c == u8'\\' || c == u8'/'; };
  return text.size() >= 2 && separator(text[0]) && separator(text[1]);
}

// The folder is named by settings that any program of the user can write: one
// elsewhere on the network, or reached through a link or junction, is not read.
const json* unpacked_manifest(const fs::path& folder, InventoryReads& reads) {
  if (is_remote_or_device(folder)) return nullptr;
  const fs::path file = folder / "manifest.json";
  const json* manifest =
      reads.folder_file(file, [&] { return is_plain_directory(folder) && is_regular_file_here(file); });
  return manifest != nullptr && manifest->is_object() ? manifest : nullptr;
}

ExtensionOrigin chromium_origin(const json* location) {
  const auto number = whole_number(location);
  if (!number || *number < 1 || *number > 10) return ExtensionOrigin::unknown;
  return kChromiumLocations[static_cast<std::size_t>(*number) - 1];
}

bool chromium_enabled(const json* reasons) {
  if (reasons == nullptr) return true;
  if (reasons->is_object() || reasons->is_array()) return reasons->empty();
  if (reasons->is_number()) return whole_number(reasons) == 0.0;
  return true;
}

// The locale folder's name comes from the extension's own manifest: anything
// that could step out of the "_locales" folder is refused.
bool is_plain_locale(std::string_view locale) {
  return !locale.empty() && locale.find_first_of("/\\:") == std::string_view::npos &&
         locale.find("..") == std::string_view::npos;
}

// The folder comes from the same settings as an unpacked one's and is read
// under the same conditions.
std::optional<std::string> localised_name(const std::string& name, const std::optional<fs::path>& folder,
                                          const std::optional<std::string>& default_locale, InventoryReads& reads) {
  if (!folder || name.size() < 8 || !name.starts_with("__MSG_") || !name.ends_with("__")) return std::nullopt;
  if (is_remote_or_device(*folder)) return std::nullopt;
  const std::string key = name.substr(6, name.size() - 8);
  std::vector<std::string> locales;
  if (default_locale && is_plain_locale(*default_locale)) locales.push_back(*default_locale);
  for (const char* fallback : {"en", "en_US", "fr"}) locales.emplace_back(fallback);
  for (const std::string& locale : locales) {
    const fs::path locale_folder = *folder / "_locales" / utf8_path(locale);
    const json* messages =
        reads.folder_file(locale_folder / "messages.json", [&] { return is_plain_directory(locale_folder); });
    if (const auto message = string_at(member(member(messages, key), "message"))) return message;
  }
  return std::nullopt;
}

void split_manifest_permissions(const json* manifest, BrowserExtension& record) {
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
  const json* rights = granted != nullptr ? granted : member(&entry, "active_permissions");
  record.permissions = string_array(member(rights, "api"));
  record.hosts = string_array(member(rights, "explicit_host"));
  std::ranges::move(string_array(member(rights, "scriptable_host")), std::back_inserter(record.hosts));
  if (record.permissions.empty() && record.hosts.empty()) split_manifest_permissions(manifest, record);
  if (const json* scripts = member(manifest, "content_scripts"); scripts != nullptr && scripts->is_array())
    for (const json& script : *scripts)
      if (script.is_object())
        std::ranges::move(string_array(member(&script, "matches")), std::back_inserter(record.hosts));
  sort_unique(record.hosts);
}

BrowserExtension chromium_record(Browser browser, const std::string& id, const json& entry, const fs::path& profile,
                                 InventoryReads& reads) {
  BrowserExtension record;
  record.browser = browser;
  record.id = id;
  record.origin = chromium_origin(member(&entry, "location"));
  record.enabled = chromium_enabled(member(&entry, "disable_reasons"));
  record.is_signed = true;

  std::optional<fs::path> folder;
  if (const auto path = string_at(member(&entry, "path"))) {
    const fs::path given = utf8_path(*path);
    folder = given.is_absolute() ? given : profile / "Extensions" / given;
  }
  const bool from_folder = is_unpacked(entry);
  const json* unpacked = from_folder && folder ? unpacked_manifest(*folder, reads) : nullptr;
  const json* manifest = from_folder ? unpacked : member(&entry, "manifest");
  if (manifest != nullptr && !manifest->is_object()) manifest = nullptr;
  record.name = string_at(member(manifest, "name")).value_or(id);
  record.version = string_at(member(manifest, "version")).value_or("?");
  if (auto name = localised_name(record.name, folder, string_at(member(manifest, "default_locale")), reads))
    record.name = std::move(*name);

  read_chromium_rights(entry, manifest, record);
  ExtensionRisk risk = classify_extension(record.permissions, record.hosts, record.origin, record.is_signed);
  record.risk = risk.risk;
  record.flags = std::move(risk.flags);
  if (from_folder && unpacked == nullptr) {
    // Listed with what the settings say; what the folder holds stays unknown.
    record.flags.push_back("ext.flag.folder_unreadable");
    record.risk = std::max(record.risk, RiskLevel::notice);
  }
  return record;
}

// The settings of the first preferences file that has them; none when neither does.
std::optional<json> chromium_settings(const fs::path& profile, InventoryReads& reads) {
  for (const char* file : kPreferencesFiles) {
    std::optional<json> document = reads.profile_file(profile / file, kSettingsMembers);
    if (document && at_pointer(*document, "/extensions/settings") != nullptr)
      return std::move((*document)["extensions"]["settings"]);
  }
  return std::nullopt;
}

ProfileFolders chromium_profiles(const fs::path& root) {
  DirectoryListing listing = list_directory(root);
  if (listing.finished) return {};  // unlistable or empty: no profile at all
  ProfileFolders profiles = profile_folders(listing, holds_preferences);
  if (holds_preferences(root)) profiles.add(root);
  profiles.weigh(kPreferencesFiles);
  return profiles;
}

void read_chromium_root(Browser browser, const ProfileFolders& profiles, InventoryReads& reads, KeptExtensions& out) {
  std::set<std::string> seen;
  for (std::size_t i = 0; i < profiles.folders.size(); ++i) {
    reads.start_profile(std::span(profiles.needs).subspan(i));
    const fs::path& profile = profiles.folders[i];
    const auto settings = chromium_settings(profile, reads);
    if (!settings || !settings->is_object()) continue;
    for (const auto& [id, entry] : settings->items()) {
      if (seen.contains(id) || !entry.is_object() || (!entry.contains("manifest") && !is_unpacked(entry))) continue;
      seen.insert(id);
      out.add(chromium_record(browser, id, entry, profile, reads));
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
  if (location)
    for (const FirefoxLocation& known : kFirefoxLocations)
      if (known.location == *location) return known.origin;
  return is_mozilla_id(id) ? ExtensionOrigin::builtin : ExtensionOrigin::unknown;
}

BrowserExtension firefox_record(const json& addon, std::string id) {
  BrowserExtension record;
  record.browser = Browser::firefox;
  record.origin = firefox_origin(string_at(member(&addon, "location")), id);
  record.id = std::move(id);
  const auto signed_state = whole_number(member(&addon, "signedState"));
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
  record.enabled = active != nullptr && active->is_boolean() && active->get<bool>();
  return record;
}

ProfileFolders firefox_profiles(const fs::path& root) {
  DirectoryListing listing = list_directory(root);
  ProfileFolders profiles = profile_folders(
      listing, [](const fs::path& folder) { return is_regular_file_here(folder / kAddonListFiles[0]); });
  profiles.weigh(kAddonListFiles);
  return profiles;
}

void read_firefox(const ProfileFolders& profiles, InventoryReads& reads, KeptExtensions& out) {
  std::set<std::string> seen;
  for (std::size_t i = 0; i < profiles.folders.size(); ++i) {
    reads.start_profile(std::span(profiles.needs).subspan(i));
    const auto document = reads.profile_file(profiles.folders[i] / kAddonListFiles[0], kAddonsMembers);
    const json* addons = document ? member(&*document, "addons") : nullptr;
    if (addons == nullptr || !addons->is_array()) continue;
    for (const json& addon : *addons) {
      if (string_at(member(&addon, "type")) != "extension") continue;
      std::string id = string_at(member(&addon, "id")).value_or("?");
      if (!seen.insert(id).second) continue;
      out.add(firefox_record(addon, std::move(id)));
    }
  }
}

struct BrowserFolder {
  Browser browser;
  fs::path folder;
};

// The browsers' folders that are there to be read, in reading order.
std::vector<BrowserFolder> browser_folders(const ApplicationDataFolders& folders) {
  std::vector<BrowserFolder> found;
  for (const ChromiumRoot& root : kChromiumRoots) {
    const auto& base = root.roaming ? folders.roaming : folders.local;
    if (!base) continue;
    fs::path folder = *base;
    for (const char* component : root.folder)
      if (component != nullptr) folder /= component;
    if (is_walkable_root(folder)) found.push_back({root.browser, std::move(folder)});
  }
  if (folders.roaming) {
    fs::path firefox = *folders.roaming / "Mozilla" / "Firefox" / "Profiles";
    if (is_walkable_root(firefox)) found.push_back({Browser::firefox, std::move(firefox)});
  }
  return found;
}

}  // namespace

std::vector<std::string> string_array(const json* value) {
  std::vector<std::string> texts;
  if (value == nullptr || !value->is_array()) return texts;
  for (const json& element : *value)
    if (element.is_string()) texts.push_back(element.get<std::string>());
  return texts;
}

ExtensionInventory inventory_extensions_in(const ApplicationDataFolders& folders, const InventoryLimits& limits) {
  InventoryReads reads(limits);
  KeptExtensions kept(limits.kept_extensions);
  const std::vector<BrowserFolder> browsers = browser_folders(folders);
  // Every browser's profiles are weighed before any file is read, so that a
  // share leaves those read after it what they need.
  std::vector<ProfileFolders> profiles;
  std::vector<std::uint64_t> needs;
  for (const BrowserFolder& browser : browsers) {
    profiles.push_back(browser.browser == Browser::firefox ? firefox_profiles(browser.folder)
                                                           : chromium_profiles(browser.folder));
    needs.push_back(profiles.back().need());
  }
  for (std::size_t i = 0; i < browsers.size(); ++i) {
    const BrowserFolder& browser = browsers[i];
    reads.start_browser(browser.browser, std::span(needs).subspan(i));
    if (profiles[i].cut) reads.refuse_folder(browser.folder);
    if (browser.browser == Browser::firefox)
      read_firefox(profiles[i], reads, kept);
    else
      read_chromium_root(browser.browser, profiles[i], reads, kept);
  }
  ExtensionInventory inventory;
  std::move(kept).finish(inventory);
  inventory.refused_files = reads.take_refusals();
  inventory.unread = reads.take_unread();
  return inventory;
}

}  // namespace quorv::organs
