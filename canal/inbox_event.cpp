/*
 * Builds the events that are posted from outside the substrate loop. Each function picks a
 * catalogue key, a French message, a weight and a verdict, and substrate_event fills in the rest.
 * Since the message is not journalled, facts that must last are also put into the detail.
 */
#include "canal/inbox_event.hpp"

namespace quorv::canal {
namespace {

// The event keeps only a view of the key, so callers must pass text that outlives it, such as a
// literal. The trace stays empty and the tick 0.
InboxEvent substrate_event(std::string_view key, std::string message, float weight, std::uint8_t verdict) {
  InboxEvent e;
  e.message = std::move(message);
  e.owner = "substrat";
  e.key = key;
  e.weight = weight;
  e.verdict = verdict;
  return e;
}

}  // namespace

InboxEvent unknown_caller_event() {
  return substrate_event("event.channel_unknown_caller", "un programme inconnu s'est presente au canal", 0.8f,
                         kSuspect);
}

InboxEvent channel_probe_event() {
  return substrate_event("event.channel_probe", "sonde de diagnostic connectee au canal", 0.1f, kNormal);
}

InboxEvent app_gone_event() {
  return substrate_event("event.app_gone", "application fermee ; la surveillance continue", 0.2f, kNormal);
}

InboxEvent console_silent_event(std::int64_t seconds) {
  // For 90 seconds the message says "depuis 90 s" and the detail holds just "90".
  const std::string count = std::to_string(seconds);
  InboxEvent e = substrate_event(
      "event.console_silent", "console muette depuis " + count + " s ; sa place au canal est liberee", 0.4f, kNotice);
  e.detail = count;
  return e;
}

InboxEvent channel_unavailable_event(const std::string& error_text) {
  InboxEvent e = substrate_event("event.channel_unavailable", "canal indisponible : " + error_text, 0.4f, kNotice);
  e.detail = error_text;
  return e;
}

InboxEvent console_missing_event() {
  return substrate_event("event.console_missing", "aucune console installee a cote du gardien", 0.4f, kNotice);
}

InboxEvent refused_control_object_event(const RefusedControlObject& refused) {
  // An empty creator would leave a gap in both texts, so it is replaced by a word.
  const std::string creator = refused.creator.empty() ? "inconnu" : refused.creator;
  InboxEvent e = substrate_event(
      "event.control_object_refused",
      "objet de commande cree par un autre programme, refuse : " + refused.name + " (createur : " + creator + ")", 0.8f,
      kSuspect);
  e.detail = refused.name + " ; createur : " + creator;
  return e;
}

}  // namespace quorv::canal
