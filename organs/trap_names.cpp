#include "organs/trap_names.hpp"

#include <algorithm>

namespace quorv::organs {
namespace {

bool all_hex(std::string_view text) {
  return std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

}  // namespace

bool has_canary_name_shape(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view stem = file_name.substr(0, dot);
  const std::string_view extension = file_name.substr(dot + 1);
  if (extension != "xlsx" && extension != "docx" && extension != "pdf" && extension != "jpg") return false;
  return stem.size() == 13 && (stem[0] == 'z' || stem[0] == '0') && all_hex(stem.substr(1));
}

std::optional<int> decoy_kind_of_name(std::string_view file_name) {
  if (file_name == "wallet.dat") return 0;
  if (file_name.size() == 15 && file_name.ends_with(".kdbx") && all_hex(file_name.substr(0, 10))) return 1;
  if (file_name == "Login Data") return 2;
  if (file_name == "id_rsa") return 3;
  return std::nullopt;
}

}  // namespace quorv::organs
