#pragma once
// The order of a toast's calls: an apartment on the calling thread, the
// console's application id registered, then the notification itself. Each
// step needs the one before; the first that fails ends the toast.
#include <cstdint>
#include <functional>
#include <string>

namespace quorv::app {

// What a toast needs of the system.
class ToastSystem {
 public:
  virtual ~ToastSystem() = default;
  // Enters an apartment on the calling thread for the rest of its life (once
  // per thread); the call's HRESULT.
  virtual std::int32_t enter_apartment() = 0;
  // Registers the console's application id for the current user when it is
  // not registered yet; false when it could not be.
  virtual bool register_app_id() = 0;
  // Builds the notification from the document, attaches the click handler,
  // creates the notifier under the console's id and shows it; the first
  // failing call's HRESULT, or S_OK.
  virtual std::int32_t show(const std::string& document, std::function<void()> on_click) = 0;
};

// A thread that already is in the process's multithreaded apartment keeps
// it: the notification interfaces work in either kind.
inline constexpr std::int32_t kApartmentOfOtherKind = static_cast<std::int32_t>(0x80010106);  // RPC_E_CHANGED_MODE

enum class ToastOutcome : std::uint8_t { Shown, NoApartment, NoAppId, NotShown };

// The toast document: the ToastGeneric template with the title and the
// body, each escaped for XML.
std::string toast_document(const std::string& title, const std::string& body);

ToastOutcome show_toast_on(ToastSystem& system, const std::string& title, const std::string& body,
                           std::function<void()> on_click);

}  // namespace quorv::app
