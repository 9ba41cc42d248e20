/*
 * Runs a toast's steps against a ToastSystem and turns the first failure into its outcome, so the
 * order can be tested without the real notification calls.
 */
#include "app/quorv-app/shell/toast_sequence.hpp"

#include "app/quorv-app/shell/guard_control.hpp"

namespace quorv::app {

std::string toast_document(const std::string& title, const std::string& body) {
  return "<toast><visual><binding template=\"ToastGeneric\"><text>" + escape_toast_xml(title) + "</text><text>" +
         escape_toast_xml(body) + "</text></binding></visual></toast>";
}

ToastOutcome show_toast_on(ToastSystem& system, const std::string& title, const std::string& body,
                           std::function<void()> on_click) {
  const std::int32_t apartment = system.enter_apartment();
  // S_FALSE is 1 and passes as a success: only negative results count as failures, and the one for
  // an apartment of the other kind is let through.
  if (apartment < 0 && apartment != kApartmentOfOtherKind) return ToastOutcome::NoApartment;
  if (!system.register_app_id()) return ToastOutcome::NoAppId;
  if (system.show(toast_document(title, body), std::move(on_click)) < 0) return ToastOutcome::NotShown;
  return ToastOutcome::Shown;
}

}  // namespace quorv::app
