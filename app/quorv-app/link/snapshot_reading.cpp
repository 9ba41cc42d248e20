#include "app/quorv-app/link/snapshot_reading.hpp"

#include <limits>

namespace quorv::app {
namespace {

using json = nlohmann::json;

struct TooDeep {};

// The members the facts come from; every other name is Other.
enum class Member { Other, Distress, Clipboard, Mesh, Surface, Questions, Modifiers, Vk, Retrait, Tick };

Member top_member(std::string_view name) {
  if (name == "distress") return Member::Distress;
  if (name == "clipboard") return Member::Clipboard;
  if (name == "mesh") return Member::Mesh;
  if (name == "surface") return Member::Surface;
  if (name == "questions") return Member::Questions;
  return Member::Other;
}

Member inner_member(Member top, std::string_view name) {
  if (top == Member::Distress && name == "modifiers") return Member::Modifiers;
  if (top == Member::Distress && name == "vk") return Member::Vk;
  if (top == Member::Clipboard && name == "retrait") return Member::Retrait;
  if (top == Member::Mesh && name == "tick") return Member::Tick;
  return Member::Other;
}

enum class Kind { Null, Boolean, Unsigned, Signed, Float, String, Binary, Object, Array };

// One value as the reader sees it: its kind, and the scalar it carries when
// the facts can use it.
struct Value {
  Kind kind;
  bool boolean = false;
  std::uint64_t unsigned_number = 0;
  std::int64_t signed_number = 0;
};

std::optional<std::uint32_t> as_u32(const Value& value) {
  constexpr auto max = std::numeric_limits<std::uint32_t>::max();
  if (value.kind == Kind::Unsigned && value.unsigned_number <= max)
    return static_cast<std::uint32_t>(value.unsigned_number);
  // The parser gives a signed integer for every number written with a minus,
  // "-0" among them.
  if (value.kind == Kind::Signed && value.signed_number >= 0 && value.signed_number <= max)
    return static_cast<std::uint32_t>(value.signed_number);
  return std::nullopt;
}

// Follows the parser's events with the depth and the members it is inside;
// only the root object's members and their own members can hold a fact.
class FactsReader final : public json::json_sax_t {
 public:
  SnapshotFacts facts() const {
    SnapshotFacts facts;
    if (modifiers_ && vk_) facts.distress_combination = DistressCombination{*modifiers_, *vk_};
    facts.clipboard_withdrawn = retrait_.value_or(true);
    facts.surface_wanted = surface_;
    facts.questions_pending = questions_pending_;
    facts.tick = tick_;
    return facts;
  }

  bool null() override { return value({Kind::Null}); }
  bool boolean(bool b) override { return value({Kind::Boolean, b}); }
  bool number_integer(number_integer_t n) override { return value({Kind::Signed, false, 0, n}); }
  bool number_unsigned(number_unsigned_t n) override { return value({Kind::Unsigned, false, n}); }
  bool number_float(number_float_t, const string_t&) override { return value({Kind::Float}); }
  bool string(string_t&) override { return value({Kind::String}); }
  bool binary(binary_t&) override { return value({Kind::Binary}); }
  bool start_object(std::size_t) override { return open(Kind::Object); }
  bool start_array(std::size_t) override { return open(Kind::Array); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (depth_ == 1) top_ = top_member(name);
    if (depth_ == 2) inner_ = inner_member(top_, name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool open(Kind kind) {
    // The parsed document refuses the same depth: parse_snapshot counts the
    // containers already open when one more starts.
    if (depth_ >= kSnapshotNestingLimit) return false;
    value({kind});
    ++depth_;
    if (depth_ == 1) root_is_object_ = kind == Kind::Object;
    if (depth_ == 2) member_is_object_ = kind == Kind::Object;
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  // A value starts at the current depth: a root member's value, a value
  // inside one of them, or something deeper that holds no fact.
  bool value(const Value& v) {
    if (!root_is_object_) return true;
    if (depth_ == 1) member_value(v);
    if (depth_ == 2) inner_value(v);
    return true;
  }

  // A root member's new value replaces whatever an earlier one with the same
  // name gave.
  void member_value(const Value& v) {
    switch (top_) {
      case Member::Distress:
        modifiers_.reset();
        vk_.reset();
        break;
      case Member::Clipboard: retrait_.reset(); break;
      case Member::Mesh: tick_.reset(); break;
      case Member::Surface: surface_ = v.kind == Kind::Boolean && v.boolean; break;
      case Member::Questions: questions_pending_ = false; break;
      default: break;
    }
  }

  void inner_value(const Value& v) {
    if (top_ == Member::Questions && !member_is_object_) {
      questions_pending_ = true;
      return;
    }
    if (!member_is_object_) return;
    switch (inner_) {
      case Member::Modifiers: modifiers_ = as_u32(v); break;
      case Member::Vk: vk_ = as_u32(v); break;
      case Member::Retrait: retrait_ = v.kind == Kind::Boolean ? std::optional<bool>(v.boolean) : std::nullopt; break;
      case Member::Tick: tick_ = v.kind == Kind::Unsigned ? std::optional(v.unsigned_number) : std::nullopt; break;
      default: break;
    }
  }

  int depth_ = 0;
  bool root_is_object_ = false;
  bool member_is_object_ = false;
  Member top_ = Member::Other;
  Member inner_ = Member::Other;
  std::optional<std::uint32_t> modifiers_;
  std::optional<std::uint32_t> vk_;
  std::optional<bool> retrait_;
  bool surface_ = false;
  bool questions_pending_ = false;
  std::optional<std::uint64_t> tick_;
};

}  // namespace

std::optional<SnapshotFacts> read_snapshot_facts(std::string_view text) {
  FactsReader reader;
  if (!json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
  return reader.facts();
}

std::optional<json> parse_snapshot(std::string_view text) {
  const json::parser_callback_t limit_depth = [](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= kSnapshotNestingLimit)
      throw TooDeep{};
    return true;
  };
  try {
    json value = json::parse(text, limit_depth, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
  } catch (const TooDeep&) {
    return std::nullopt;
  }
}

void write_distress_status(json& snapshot, const std::optional<std::string>& failure) {
  if (!snapshot.is_object()) return;
  const auto it = snapshot.find("distress");
  if (it == snapshot.end() || !it->is_object()) return;
  (*it)["available"] = !failure.has_value();
  (*it)["error"] = failure ? json(*failure) : json(nullptr);
}

}  // namespace quorv::app
