/*
 * Puts the console's icon in the notification area, interprets the clicks reported for it and
 * shows its menu. add makes the icon once, remembers the window and gives both to the shell;
 * remove and choose use that same window, so add comes first. The shell knows the icon by its
 * window and kIconId together, which is why add and remove must give the same pair.
 */
#include <windows.h>

#include <shellapi.h>

#include <cstring>

#include "app/quorv-app/shell/tray_icon.hpp"
#include "app/quorv-app/shell/window_icon.hpp"
#include "sys/utf.hpp"

namespace quorv::app {
namespace {

constexpr UINT kIconId = 1;

// The RGBA pixels as an icon: a 32-bit colour image (BGRA) and an empty mask.
HICON make_icon() {
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = kWindowIconSize;
  // A negative height makes the rows run from the top down, as the RGBA pixels do; a positive one
  // would turn the icon upside down.
  header.bV5Height = -kWindowIconSize;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  // Stored as little-endian bytes, these masks mean blue, green, red, alpha, the order the loop
  // below writes.
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!colour) return nullptr;
  const WindowIcon& rgba = window_icon();
  auto* out = static_cast<std::uint8_t*>(bits);
  // Swaps red and blue: the ring's 2e d3 b7 ff is written as b7 d3 2e ff.
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    out[i] = rgba[i + 2];
    out[i + 1] = rgba[i + 1];
    out[i + 2] = rgba[i];
    out[i + 3] = rgba[i + 3];
  }
  HBITMAP mask = CreateBitmap(kWindowIconSize, kWindowIconSize, 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&info);
  // CreateIconIndirect copies both bitmaps, so they are deleted whether or not it succeeded.
  DeleteObject(colour);
  DeleteObject(mask);
  return icon;
}

}  // namespace

TrayIcon::~TrayIcon() {
  // The shell's entry goes first, then the icon it shows.
  remove();
  if (icon_) DestroyIcon(static_cast<HICON>(icon_));
}

std::expected<void, std::string> TrayIcon::add(void* window, unsigned message) {
  window_ = window;
  if (!icon_) icon_ = make_icon();
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = static_cast<HWND>(window);
  data.uID = kIconId;
  // If no icon could be made, the entry is still added with its tooltip and its reports.
  data.uFlags = NIF_MESSAGE | NIF_TIP | (icon_ ? NIF_ICON : 0);
  data.uCallbackMessage = message;
  data.hIcon = static_cast<HICON>(icon_);
  std::wcsncpy(data.szTip, L"Quorvane", std::size(data.szTip) - 1);
  // A shell that still shows the icon refuses to add it twice: it is brought up to date instead.
  if (!Shell_NotifyIconW(NIM_ADD, &data) && !(added_ && Shell_NotifyIconW(NIM_MODIFY, &data))) {
    added_ = false;
    return std::unexpected("l'icone de la zone de notification est refusee (" + std::to_string(GetLastError()) + ")");
  }
  added_ = true;
  return {};
}

void TrayIcon::remove() {
  if (!added_) return;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = static_cast<HWND>(window_);
  data.uID = kIconId;
  Shell_NotifyIconW(NIM_DELETE, &data);
  added_ = false;
}

TrayClick TrayIcon::click_of(std::intptr_t lparam) {
  // add asks for no newer icon version, so the report carries the mouse message itself.
  switch (LOWORD(lparam)) {
    case WM_LBUTTONDBLCLK: return TrayClick::LeftDouble;
    case WM_RBUTTONUP: return TrayClick::RightUp;
    default: return TrayClick::Other;
  }
}

std::optional<std::string_view> TrayIcon::choose(const TrayMenuItems& items) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return std::nullopt;
  // The ids start at 1 because TrackPopupMenu returns 0 when nothing is chosen.
  AppendMenuW(menu, MF_STRING, 1, sys::widen(items.texts[0]).c_str());
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, 2, sys::widen(items.texts[1]).c_str());
  AppendMenuW(menu, MF_STRING, 3, sys::widen(items.texts[2]).c_str());
  POINT at{};
  GetCursorPos(&at);
  // The menu closes when the user clicks elsewhere only if its owner is in front.
  SetForegroundWindow(static_cast<HWND>(window_));
  const int chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0,
                                    static_cast<HWND>(window_), nullptr);
  DestroyMenu(menu);
  // An id is one more than its index in kIds: 2 gives kIds[1], "quorv.quitter".
  if (chosen < 1 || chosen > 3) return std::nullopt;
  return TrayMenuItems::kIds[static_cast<std::size_t>(chosen - 1)];
}

}  // namespace quorv::app
