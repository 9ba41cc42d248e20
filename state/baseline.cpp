#include "state/baseline.hpp"

#include <nlohmann/json.hpp>

#include "state/strict_json.hpp"

namespace quorv::state {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

OrderedJson optional_text(const std::optional<std::string>& text) {
  return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

struct Reader {
  const Json& object;
  bool ok = true;

  const Json* find(const char* name) const {
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
  }
  void fail() { ok = false; }

  void read_u64(const char* name, std::uint64_t& out, bool required) {
    const Json* value = find(name);
    if (value == nullptr) {
      if (required) fail();
      return;
    }
    if (const auto number = as_u64(*value)) out = *number;
    else fail();
  }
  void read_bool(const char* name, bool& out) {
    const Json* value = find(name);
    if (value == nullptr) return;
    if (value->is_boolean()) out = value->get<bool>();
    else fail();
  }
  void read_text(const char* name, std::string& out) {
    const Json* value = find(name);
    if (value == nullptr) return;
    if (value->is_string()) out = value->get<std::string>();
    else fail();
  }
  void read_optional_text(const char* name, std::optional<std::string>& out) {
    const Json* value = find(name);
    if (value == nullptr || value->is_null()) return;
    if (value->is_string()) out = value->get<std::string>();
    else fail();
  }
  void read_optional_u64(const char* name, std::optional<std::uint64_t>& out) {
    const Json* value = find(name);
    if (value == nullptr || value->is_null()) return;
    if (const auto number = as_u64(*value)) out = *number;
    else fail();
  }
  void read_programs(std::map<std::string, std::uint32_t>& out) {
    const Json* value = find("programs");
    if (value == nullptr || !value->is_object()) return fail();
    for (const auto& [pseudonym, count] : value->items()) {
      const auto number = as_u32(count);
      if (!number) return fail();
      out.emplace(pseudonym, *number);
    }
  }
  void read_distress_combo(std::optional<DistressCombo>& out) {
    const Json* value = find("distress_combo");
    if (value == nullptr || value->is_null()) return;
    if (!value->is_array() || value->size() != 2) return fail();
    const auto modifiers = as_u32((*value)[0]);
    const auto key = as_u32((*value)[1]);
    if (!modifiers || !key) return fail();
    out = DistressCombo{*modifiers, *key};
  }
};

}  // namespace

std::string serialize_baseline(const Baseline& baseline) {
  OrderedJson programs = OrderedJson::object();
  for (const auto& [pseudonym, count] : baseline.programs) programs[pseudonym] = count;
  OrderedJson record = OrderedJson::object();
  record["programs"] = std::move(programs);
  record["sessions"] = baseline.sessions;
  record["language"] = optional_text(baseline.language);
  record["consents"] = optional_text(baseline.consents);
  record["response_armed"] = baseline.response_armed;
  record["response_enforce"] = baseline.response_enforce;
  record["distress_combo"] = baseline.distress_combo
                                 ? OrderedJson::array({baseline.distress_combo->modifiers, baseline.distress_combo->key})
                                 : OrderedJson(nullptr);
  record["temoin_fin_ms"] = baseline.temoin_fin_ms ? OrderedJson(*baseline.temoin_fin_ms) : OrderedJson(nullptr);
  record["pieges_retires"] = baseline.pieges_retires;
  record["verrou"] = optional_text(baseline.verrou);
  record["identite"] = baseline.identite;
  record["generation"] = baseline.generation;
  return record.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::expected<Baseline, std::string> deserialize_baseline(std::string_view json) {
  const auto object = parse_strict_object(json);
  if (!object) return std::unexpected(std::string("reglages illisibles"));
  Baseline baseline;
  Reader reader{*object};
  reader.read_programs(baseline.programs);
  reader.read_u64("sessions", baseline.sessions, /*required=*/true);
  reader.read_optional_text("language", baseline.language);
  reader.read_optional_text("consents", baseline.consents);
  reader.read_bool("response_armed", baseline.response_armed);
  reader.read_bool("response_enforce", baseline.response_enforce);
  reader.read_distress_combo(baseline.distress_combo);
  reader.read_optional_u64("temoin_fin_ms", baseline.temoin_fin_ms);
  reader.read_bool("pieges_retires", baseline.pieges_retires);
  reader.read_optional_text("verrou", baseline.verrou);
  reader.read_text("identite", baseline.identite);
  reader.read_u64("generation", baseline.generation, /*required=*/false);
  if (!reader.ok) return std::unexpected(std::string("reglages illisibles"));
  return baseline;
}

}  // namespace quorv::state
