/*
 * Picks the marker folder, trying the data folder first and falling back to the protected product
 * folder.
 */
#include "sys/data_dir.hpp"
#include "sys/error_text.hpp"
#include "sys/protected_folder.hpp"

namespace quorv::sys {

std::expected<std::filesystem::path, std::string> marker_dir() {
  if (auto data = data_dir()) {
    std::error_code ec;
    std::filesystem::create_directories(*data, ec);
    return data;
  }
  const auto product = product_dir();
  if (!product) return std::unexpected(system_message(product.error()));
  // The product folder's parent is the base, so only the last component is created and given the
  // protected access list.
  if (auto made = ensure_protected_folder(product->parent_path(), product->filename()); !made)
    return std::unexpected(system_message(made.error()));
  return *product;
}

}  // namespace quorv::sys
