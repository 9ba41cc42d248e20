/*
 * Reads a snapshot text in two ways: a streaming scan that keeps only a few facts, and a full
 * parse that yields the document. For the facts, the scanner reports keys and values with their
 * depth to a listener, which remembers the current member and stores what matters until the whole
 * text has proved readable. Both ways apply the same nesting limit, so they agree on which texts
 * count. A separate step writes the shortcut status into a parsed document.
 */
#include "app/quorv-app/link/snapshot_reading.hpp"

#include <limits>

#include "app/quorv-app/link/json_scan.hpp"

namespace quorv::app {
namespace {

using json = nlohmann::json;

// Thrown from the parser callback to stop a parse at once. The parser's no-exceptions mode covers
// its own errors, not this one, so parse_snapshot has to catch it.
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

// The name counts only together with its parent: "tick" under "mesh" is a fact, while "tick" under
// "distress" is Other.
Member inner_member(Member top, std::string_view name) {
  if (top == Member::Distress && name == "modifiers") return Member::Modifiers;
  if (top == Member::Distress && name == "vk") return Member::Vk;
  if (top == Member::Clipboard && name == "retrait") return Member::Retrait;
  if (top == Member::Mesh && name == "tick") return Member::Tick;
  return Member::Other;
}

// Decides by the kind the scanner gave, not by numeric value alone: 3 is accepted, 3.0 is not, and
// 4294967296 is one too large.
std::optional<std::uint32_t> as_u32(const JsonValue& value) {
  constexpr auto max = std::numeric_limits<std::uint32_t>::max();
  if (value.kind == JsonKind::Unsigned && value.unsigned_number <= max)
    return static_cast<std::uint32_t>(value.unsigned_number);
  // "-0" is a signed integer, as the parser gives it.
  if (value.kind == JsonKind::Signed && value.signed_number >= 0 && value.signed_number <= max)
    return static_cast<std::uint32_t>(value.signed_number);
  return std::nullopt;
}

// Follows the scanner with the members it is inside; only the root object's
// members and their own members can hold a fact.
class FactsReader final : public JsonListener {
 public:
  SnapshotFacts facts() const {
    SnapshotFacts facts;
    // One half alone is no combination, so a missing or unusable member leaves the whole fact
    // empty.
    if (modifiers_ && vk_) facts.distress_combination = DistressCombination{*modifiers_, *vk_};
    facts.clipboard_withdrawn = retrait_.value_or(true);
    facts.surface_wanted = surface_;
    facts.questions_pending = questions_pending_;
    facts.tick = tick_;
    return facts;
  }

  void key(int depth, std::string_view name) override {
    // Depth 1 names a root member and depth 2 a member of its value. Deeper keys leave both fields
    // as they are, so a nested object cannot pass its names off as facts.
    if (depth == 1) top_ = top_member(name);
    if (depth == 2) inner_ = inner_member(top_, name);
  }

  // A value starts at `depth`: the root, a root member's value, a value
  // inside one of them, or something deeper that holds no fact.
  void value(int depth, const JsonValue& v) override {
    if (depth == 0) root_is_object_ = v.kind == JsonKind::Object;
    // Under an array or scalar root nothing is stored, so the facts keep their defaults.
    if (!root_is_object_) return;
    if (depth == 1) member_value(v);
    if (depth == 2) inner_value(v);
  }

 private:
  // A root member's new value replaces whatever an earlier one with the same
  // name gave.
  void member_value(const JsonValue& v) {
    // Set anew for each root member, before its inner values arrive, because inner_value depends
    // on it.
    member_is_object_ = v.kind == JsonKind::Object;
    switch (top_) {
      case Member::Distress:
        // Both halves go, even when the new value is not an object. Otherwise a repeated
        // "distress" holding only "vk" would be joined to the modifiers of the earlier one.
        modifiers_.reset();
        vk_.reset();
        break;
      case Member::Clipboard: retrait_.reset(); break;
      case Member::Mesh: tick_.reset(); break;
      case Member::Surface: surface_ = v.kind == JsonKind::Boolean && v.boolean; break;
      case Member::Questions: questions_pending_ = false; break;
      default: break;
    }
  }

  void inner_value(const JsonValue& v) {
    // A scalar has no inner values, so a depth 2 value under a non-object can only be an array
    // element. Its kind does not matter: 0 or an empty array counts as a question too.
    if (top_ == Member::Questions && !member_is_object_) {
      questions_pending_ = true;
      return;
    }
    // Array elements come without a key, so inner_ may still hold an older name. Without this
    // check, the 5 in a second "distress":[5] after {"vk":1} would be taken for the vk.
    if (!member_is_object_) return;
    switch (inner_) {
      // Here and below an unusable value stores none rather than being skipped, so that the last
      // appearance of a repeated name wins even when it is bad.
      case Member::Modifiers: modifiers_ = as_u32(v); break;
      case Member::Vk: vk_ = as_u32(v); break;
      case Member::Retrait:
        retrait_ = v.kind == JsonKind::Boolean ? std::optional<bool>(v.boolean) : std::nullopt;
        break;
      case Member::Tick: tick_ = v.kind == JsonKind::Unsigned ? std::optional(v.unsigned_number) : std::nullopt; break;
      default: break;
    }
  }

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
  // The facts are taken only after the scan succeeds; those gathered before an error in the text
  // are dropped.
  if (!scan_json(text, kSnapshotNestingLimit, reader)) return std::nullopt;
  return reader.facts();
}

std::optional<json> parse_snapshot(std::string_view text) {
  const json::parser_callback_t limit_depth = [](int depth, json::parse_event_t event, json&) {
    // The depth counts the containers already open, so the root starts at 0 and the 128th nested
    // container at 127. The 129th arrives with 128 and is refused.
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= kSnapshotNestingLimit)
      throw TooDeep{};
    // True keeps the element; the callback filters nothing out of the document.
    return true;
  };
  try {
    json value = json::parse(text, limit_depth, /*allow_exceptions=*/false);
    // With exceptions off, a syntax error shows only as a discarded value.
    if (value.is_discarded()) return std::nullopt;
    return value;
  } catch (const TooDeep&) {
    return std::nullopt;
  }
}

void write_distress_status(json& snapshot, const std::optional<std::string>& failure) {
  if (!snapshot.is_object()) return;
  // find is used instead of the index operator because that would add a missing "distress" to the
  // page's document.
  const auto it = snapshot.find("distress");
  if (it == snapshot.end() || !it->is_object()) return;
  (*it)["available"] = !failure.has_value();
  (*it)["error"] = failure ? json(*failure) : json(nullptr);
}

}  // namespace quorv::app
