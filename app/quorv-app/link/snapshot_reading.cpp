#include "app/quorv-app/link/snapshot_reading.hpp"

#include <cstdint>
#include <limits>

namespace quorv::app {
namespace {

using json = nlohmann::json;

struct TooDeep {};

const json* member(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::uint32_t> u32_member(const json& object, const char* name) {
  const json* value = member(object, name);
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(n);
  }
  const auto n = value->get<std::int64_t>();
  if (n < 0 || n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

bool bool_member(const json& object, const char* name, bool otherwise) {
  const json* value = member(object, name);
  return value != nullptr && value->is_boolean() ? value->get<bool>() : otherwise;
}

}  // namespace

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

std::optional<DistressCombination> snapshot_distress_combination(const json& snapshot) {
  const json* distress = member(snapshot, "distress");
  if (distress == nullptr) return std::nullopt;
  const auto modifiers = u32_member(*distress, "modifiers");
  const auto vk = u32_member(*distress, "vk");
  if (!modifiers || !vk) return std::nullopt;
  return DistressCombination{*modifiers, *vk};
}

void write_distress_status(json& snapshot, const std::optional<std::string>& failure) {
  if (!snapshot.is_object()) return;
  const auto it = snapshot.find("distress");
  if (it == snapshot.end() || !it->is_object()) return;
  (*it)["available"] = !failure.has_value();
  (*it)["error"] = failure ? json(*failure) : json(nullptr);
}

std::optional<std::uint64_t> snapshot_tick(const json& snapshot) {
  const json* mesh = member(snapshot, "mesh");
  const json* tick = mesh != nullptr ? member(*mesh, "tick") : nullptr;
  if (tick == nullptr || !tick->is_number_unsigned()) return std::nullopt;
  return tick->get<std::uint64_t>();
}

bool clipboard_withdrawn(const json& snapshot) {
  const json* clipboard = member(snapshot, "clipboard");
  return clipboard == nullptr || bool_member(*clipboard, "retrait", true);
}

bool surface_wanted(const json& snapshot) { return bool_member(snapshot, "surface", false); }

bool questions_pending(const json& snapshot) {
  const json* questions = member(snapshot, "questions");
  return questions != nullptr && questions->is_array() && !questions->empty();
}

}  // namespace quorv::app
