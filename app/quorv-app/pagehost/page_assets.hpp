#pragma once
// The page's files, held in the program compressed with brotli and served as
// they are, and the digest sources of its scripts; both made when the console
// is built.
#include <span>
#include <string_view>

namespace quorv::app {

struct PageAsset {
  std::string_view path;
  std::string_view content_type;
  std::string_view brotli;
};

std::span<const PageAsset> page_assets();
// "'sha256-<Base64>'" per script file, in order of file name (app.js, i18n.js).
std::span<const std::string_view> script_digests();

}  // namespace quorv::app
