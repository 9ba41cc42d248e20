/*
 * Judges a version by its text alone, without parsing the numbers.
 */
#include "app/quorv-app/shell/webview2.hpp"

namespace quorv::app {

bool plausible_runtime_version(std::string_view text) {
  return !text.empty() && text.find('.') != std::string_view::npos && text != "0.0.0.0";
}

}  // namespace quorv::app
