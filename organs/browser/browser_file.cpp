#include "organs/browser/browser_file.hpp"

#include <utility>
#include <vector>

#include "organs/file_safety.hpp"
#include "sys/json_nesting.hpp"

namespace quorv::organs {
namespace {
using nlohmann::json;

// Builds the document from the parser's events, member by member, and leaves
// out what `keep` does not lead to without ever building it. The library's
// own filtering parser searches a container's members each time one of them
// ends: a long array of objects would cost the square of its length.
class KeptBuilder final : public nlohmann::json_sax<json> {
 public:
  KeptBuilder(std::span<const std::string_view> keep, std::size_t max_values) : keep_(keep), max_values_(max_values) {}

  bool null() override { return scalar(json(nullptr)); }
  bool boolean(bool value) override { return scalar(json(value)); }
  bool number_integer(number_integer_t value) override { return scalar(json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(json(value)); }
  bool string(string_t& value) override { return scalar(json(std::move(value))); }
  bool binary(binary_t& value) override { return scalar(json(std::move(value))); }

  bool start_object(std::size_t) override { return open(json::object()); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    Level& level = levels_.back();
    const std::size_t depth = levels_.size() - 1;
    level.next = level.container != nullptr && (depth >= keep_.size() || name == keep_[depth]);
    if (level.next) key_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  // `whole`: the parser went through to the end of the text.
  BrowserFile result(bool whole) && {
    if (over_) return {std::nullopt, FileRefusal::too_large};
    if (!whole) return {};
    return {std::move(root_), std::nullopt};
  }

 private:
  struct Level {
    json* container = nullptr;  // none: a container left out
    bool next = false;          // the next value in it is kept
  };

  // The value's place in the document, or none when it is left out.
  json* place(json value) {
    if (levels_.empty()) return count() ? &(root_ = std::move(value)) : nullptr;
    Level& level = levels_.back();
    if (level.container == nullptr || !level.next || !count()) return nullptr;
    if (level.container->is_array()) {
      level.container->get_ref<json::array_t&>().push_back(std::move(value));
      return &level.container->back();
    }
    level.next = false;
    auto& members = level.container->get_ref<json::object_t&>();
    return &members.insert_or_assign(std::move(key_), std::move(value)).first->second;
  }

  bool scalar(json value) {
    place(std::move(value));
    return !over_;
  }

  bool open(json empty) {
    const bool is_array = empty.is_array();
    json* container = place(std::move(empty));
    if (over_) return false;
    // An array's elements are kept only below the last member of `keep`.
    levels_.push_back({container, container != nullptr && is_array && levels_.size() >= keep_.size()});
    return true;
  }

  bool close() {
    levels_.pop_back();
    return true;
  }

  bool count() {
    if (++values_ <= max_values_) return true;
    over_ = true;
    return false;
  }

  std::span<const std::string_view> keep_;
  std::size_t max_values_;
  std::size_t values_ = 0;
  bool over_ = false;
  std::vector<Level> levels_;
  std::string key_;
  json root_;
};

}  // namespace

BrowserFile parse_kept(std::string_view text, std::span<const std::string_view> keep, std::size_t max_values) {
  if (!sys::json_nesting_within(text)) return {std::nullopt, FileRefusal::nested_too_deep};
  KeptBuilder builder(keep, max_values);
  const bool whole = json::sax_parse(text, &builder);
  return std::move(builder).result(whole);
}

BrowserFile read_browser_file(NoFollowFile& file, std::span<const std::string_view> keep, std::uint64_t max_bytes) {
  if (file.size() > max_bytes) return {std::nullopt, FileRefusal::too_large};
  // One byte more than the bound: a file that grew since it was opened still
  // costs no more than that.
  const std::optional<std::string> text = file.read_up_to(max_bytes + 1);
  if (!text) return {};
  if (text->size() > max_bytes) return {std::nullopt, FileRefusal::too_large};
  return parse_kept(*text, keep);
}

BrowserFile read_browser_file(const std::filesystem::path& file, std::span<const std::string_view> keep,
                              std::uint64_t max_bytes) {
  std::optional<NoFollowFile> opened = NoFollowFile::open(file);
  if (!opened) return {};
  return read_browser_file(*opened, keep, max_bytes);
}

}  // namespace quorv::organs
