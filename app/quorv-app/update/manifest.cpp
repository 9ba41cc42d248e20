/*
 * Turns the manifest's payload text into a Manifeste, or into nothing when a rule is broken.
 * Nesting depth is checked on the raw text first; a parser callback then watches for repeated
 * members, which the finished tree no longer shows. After that, values are lined up by name or
 * position in one fixed order and copied out with type checks. Callback and readers depend on the
 * same order: the installer is at index 5 in both.
 */
#include "app/quorv-app/update/manifest.hpp"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "sys/json_nesting.hpp"

namespace quorv::update {
namespace {

using nlohmann::json;

// nlohmann keeps the last of two equal keys, so a repeated member of the
// manifest or of its installer is caught while parsing. Objects inside a
// skipped member are not ours to judge.
class RepeatedMemberCheck {
 public:
  bool operator()(int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: open(/*is_object=*/true); break;
      case json::parse_event_t::array_start: open(/*is_object=*/false); break;
      case json::parse_event_t::key:
        // A key event comes after its object's start, so a frame is there to look at.
        if (frames_.back().checked && !frames_.back().keys.insert(parsed.get<std::string>()).second) repeated_ = true;
        if (frames_.size() == 1) last_root_key_ = parsed.get<std::string>();
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        // The pop goes first, so that the closed container is counted as a finished element of its
        // parent and not of itself.
        frames_.pop_back();
        element_done();
        break;
      case json::parse_event_t::value: element_done(); break;
    }
    // True keeps the value in the tree; repeats are noted in a flag, not filtered out here.
    return true;
  }
  [[nodiscard]] bool repeated() const { return repeated_; }

 private:
  struct Frame {
    bool is_object;
    bool checked;
    std::set<std::string> keys;
    // Counted for arrays, where it equals the index of the element about to start.
    std::size_t elements_done = 0;
  };

  // Decides from the parent, so it has to look before the new frame is pushed. In
  // [1,"p","1","",5,{...}] five elements are done when the object opens, which marks it as the
  // installer.
  void open(bool is_object) {
    bool checked = frames_.empty();
    if (frames_.size() == 1) {
      const Frame& root = frames_.front();
      checked = root.is_object ? last_root_key_ == "installeur" : root.elements_done == 5;
    }
    frames_.push_back({is_object, is_object && checked, {}});
  }

  void element_done() {
    if (!frames_.empty() && !frames_.back().is_object) ++frames_.back().elements_done;
  }

  std::vector<Frame> frames_;
  std::string last_root_key_;
  bool repeated_ = false;
};

std::optional<std::uint64_t> as_u64(const json& value) {
  // The parser stores -1 as signed, and 1.5 or an integer beyond 64 bits as floating point, so all
  // of these are refused.
  if (!value.is_number_unsigned()) return std::nullopt;
  return value.get<std::uint64_t>();
}

bool read_text(const json& value, std::string& out) {
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}

bool read_u64(const json& value, std::uint64_t& out) {
  const auto number = as_u64(value);
  if (!number) return false;
  out = *number;
  return true;
}

bool read_u32(const json& value, std::uint32_t& out) {
  const auto number = as_u64(value);
  if (!number || *number > std::numeric_limits<std::uint32_t>::max()) return false;
  out = static_cast<std::uint32_t>(*number);
  return true;
}

// The members of a record as an ordered list of values, from either form:
// by name from an object (absent members stay null), by position from an array.
template <std::size_t N>
bool members(const json& value, const std::array<const char*, N>& names, std::size_t least,
             std::array<const json*, N>& out) {
  out.fill(nullptr);
  if (value.is_object()) {
    for (std::size_t i = 0; i < N; ++i) {
      const auto found = value.find(names[i]);
      if (found != value.end()) out[i] = &*found;
    }
    return true;
  }
  if (value.is_array()) {
    if (value.size() < least || value.size() > N) return false;
    for (std::size_t i = 0; i < value.size(); ++i) out[i] = &value[i];
    return true;
  }
  return false;
}

std::optional<Installeur> read_installeur(const json& value) {
  std::array<const json*, 3> m{};
  if (!members<3>(value, {"url", "sha256", "octets"}, 3, m)) return std::nullopt;
  Installeur out;
  if (!m[0] || !read_text(*m[0], out.url)) return std::nullopt;
  if (!m[1] || !read_text(*m[1], out.sha256)) return std::nullopt;
  if (!m[2] || !read_u64(*m[2], out.octets)) return std::nullopt;
  return out;
}

}  // namespace

std::optional<Manifeste> parse_manifest(std::string_view text) {
  if (!sys::json_nesting_within(text)) return std::nullopt;
  RepeatedMemberCheck check;
  // std::ref matters: the parser takes its callback by value, and a copy would keep the repeats to
  // itself, leaving `check` unaware of them.
  const json value = json::parse(text.begin(), text.end(), std::ref(check),
                                 /*allow_exceptions=*/false);
  if (value.is_discarded() || check.repeated()) return std::nullopt;

  std::array<const json*, 7> m{};
  // At least six values, so in array form the notes alone may be left off.
  if (!members<7>(value, {"v", "produit", "version", "min_supportee", "emis_ms", "installeur", "notes"}, 6, m))
    return std::nullopt;
  Manifeste out;
  if (!m[0] || !read_u32(*m[0], out.v)) return std::nullopt;
  if (!m[1] || !read_text(*m[1], out.produit)) return std::nullopt;
  if (!m[2] || !read_text(*m[2], out.version)) return std::nullopt;
  // An absent member keeps the empty string, while an explicit JSON null is present and fails as a
  // non-string.
  if (m[3] && !read_text(*m[3], out.min_supportee)) return std::nullopt;
  if (!m[4] || !read_u64(*m[4], out.emis_ms)) return std::nullopt;
  if (!m[5]) return std::nullopt;
  auto installeur = read_installeur(*m[5]);
  if (!installeur) return std::nullopt;
  out.installeur = std::move(*installeur);
  if (m[6] && !read_text(*m[6], out.notes)) return std::nullopt;
  return out;
}

}  // namespace quorv::update
