#pragma once
// A browser's JSON file read within bounds: the files lie in the user's
// reach, so any program of the user can make one as large or as deep as it
// likes, and only the members the inventory uses are built.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "organs/browser/browser_extension.hpp"
#include "organs/file_safety.hpp"

namespace quorv::organs {

// Chromium's preferences and Firefox's add-on list stay under a few MiB even
// in profiles swollen by years of site settings; a larger file is not one
// the browser wrote, and is refused before a byte of it is read.
inline constexpr std::uint64_t kMaxBrowserFileBytes = std::uint64_t{16} << 20;

// Values kept of one document: a profile with two hundred extensions keeps
// some hundred thousand. Past this a hostile document would cost the guard
// some 100 bytes a value; at the cap, some 50 MB.
inline constexpr std::size_t kMaxKeptValues = std::size_t{1} << 19;

struct BrowserFile {
  std::optional<nlohmann::json> document;  // none: unreadable, unparsable or refused
  std::optional<FileRefusal> refusal;
};

// The document of `text` with only the object members along `keep` (and
// everything below the last of them); a document that is not an object along
// the way keeps nothing there. Refused past the nesting limit or past
// `max_values` kept values.
BrowserFile parse_kept(std::string_view text, std::span<const std::string_view> keep,
                       std::size_t max_values = kMaxKeptValues);

// The same over an opened file, refused when it holds more than `max_bytes`.
BrowserFile read_browser_file(NoFollowFile& file, std::span<const std::string_view> keep,
                              std::uint64_t max_bytes = kMaxBrowserFileBytes);

// The same over the regular file at a name; a link there is not followed but
// passed over as unreadable.
BrowserFile read_browser_file(const std::filesystem::path& file, std::span<const std::string_view> keep,
                              std::uint64_t max_bytes = kMaxBrowserFileBytes);

}  // namespace quorv::organs
