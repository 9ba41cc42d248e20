#pragma once
// The console's icon in the notification area and its menu (Windows build only).
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::app {

// The menu's items, in the menu's order: open the window, quit the
// application, stop protection (a separator stands after the first).
struct TrayMenuItems {
  static constexpr std::array<std::string_view, 3> kIds = {"quorv.ouvrir", "quorv.quitter", "quorv.arreter"};
  std::array<std::string, 3> texts = {"Open the window", "Quit the application", "Stop protection"};
};

enum class TrayClick { LeftDouble, RightUp, Other };

class TrayIcon {
 public:
  TrayIcon() = default;
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;
  ~TrayIcon();

  // "quorvane.icone" with the tooltip "Quorvane" and the window icon, reporting
  // to `window` with `message`. Called again, it puts the icon back: a shell
  // that started anew (or started late) has none.
  std::expected<void, std::string> add(void* window, unsigned message);
  [[nodiscard]] bool shown() const { return added_; }
  void remove();
  // What the icon's report means; `lparam` as the report carried it.
  static TrayClick click_of(std::intptr_t lparam);
  // Shows the menu at the pointer and gives the chosen item's id.
  std::optional<std::string_view> choose(const TrayMenuItems& items);

 private:
  void* window_ = nullptr;
  void* icon_ = nullptr;
  bool added_ = false;
};

}  // namespace quorv::app
