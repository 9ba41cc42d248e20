/*
 * Saves the settings vault through the platform and journals the outcome when it is news.
 * `settings_unsaved` carries the last failure from one call to the next, which is how a recovery
 * or a repeated failure is recognised.
 */
#include "substrate/state/settings_keeping.hpp"

#include <algorithm>

namespace quorv::substrate {
namespace {

canal::InboxEvent settings_event(std::uint64_t tick, std::string_view key, std::uint8_t verdict, std::string message,
                                 std::string detail) {
  canal::InboxEvent event;
  event.message = std::move(message);
  event.detail = std::move(detail);
  event.owner = "substrat";
  event.key = key;
  event.tick = tick;
  event.weight = response_weight(verdict);
  event.verdict = verdict;
  return event;
}

}  // namespace

void keep_settings(SubstrateState& state, JournalState& journal, SubstratePlatform& platform, std::uint64_t tick,
                   SaveCause cause) {
  if (!state.vault) return;
  const auto saved = platform.save_vault(*state.vault);
  if (saved) {
    if (!state.settings_unsaved) return;
    state.settings_unsaved.reset();
    journal_event(journal,
                  settings_event(tick, "event.settings_kept", canal::kNormal, "reglages ecrits sur le disque", ""));
    return;
  }
  // Read before the new error overwrites it, or every failure would look like a repeat.
  const bool already_said = state.settings_unsaved.has_value();
  state.settings_unsaved = saved.error();
  // The minimum only ever shortens the wait: 3600 becomes 600, while 200 stays 200.
  state.settings_save_countdown = std::min(state.settings_save_countdown, kSettingsRetryTicks);
  // A repeated periodic failure still updates the stored error and the countdown; only the journal
  // stays silent.
  if (already_said && cause == SaveCause::periodic) return;
  journal_event(journal, settings_event(tick, "event.settings_not_kept", canal::kNotice,
                                        "reglages non ecrits sur le disque : " + saved.error(), saved.error()));
}

}  // namespace quorv::substrate
