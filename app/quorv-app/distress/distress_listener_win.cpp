/*
 * Runs the thread that owns the distress hotkey, and lets another thread start it and change its
 * combination. Windows ties a hotkey without a window to the thread that registered it, so
 * registering and releasing happen on the listener thread, and a change reaches it as a thread
 * message. Its answer comes back through the shared reply slot, which the requester polls; presses
 * are counted in a shared atomic. A change can be posted only after the start report has delivered
 * the thread id.
 */
#include <windows.h>

#include <future>
#include <thread>

#include "app/quorv-app/distress/distress_errors.hpp"
#include "app/quorv-app/distress/distress_listener.hpp"
#include "sys/thread.hpp"
#include "sys/utf.hpp"

namespace quorv::app {
namespace {

constexpr std::size_t kListenerStack = 64 * 1024;

struct StartReport {
  std::uint32_t thread_id = 0;
  std::optional<std::string> failure;
};

std::string windows_error_text(DWORD code) {
  const HRESULT hresult = HRESULT_FROM_WIN32(code);
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `buffer`, hence
  // the cast and the LocalFree below.
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(hresult), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::optional<std::string> message;
  if (length != 0 && buffer != nullptr) {
    std::wstring text(buffer, length);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    message = sys::narrow(text);
  }
  if (buffer != nullptr) LocalFree(buffer);
  return hresult_text(std::move(message), static_cast<std::uint32_t>(hresult));
}

bool register_combination(DistressCombination c) {
  // MOD_NOREPEAT makes a shortcut that is held down count as one press.
  return RegisterHotKey(nullptr, kDistressHotkeyId, c.modifiers | MOD_NOREPEAT, c.vk) != 0;
}

void store_reply(DistressShared& shared, DistressReply reply) {
  shared.reply.locked([&](DistressReply& slot) { slot = std::move(reply); });
}

void change_combination(DistressShared& shared, DistressCombination& current, bool& registered,
                        DistressCombination wanted) {
  // Released first, as asking again for the combination already held would otherwise be refused as
  // taken.
  if (registered) UnregisterHotKey(nullptr, kDistressHotkeyId);
  if (register_combination(wanted)) {
    current = wanted;
    registered = true;
    store_reply(shared, {DistressReply::Kind::Ok, {}});
    return;
  }
  // The text is built before the old shortcut is registered again, since that call may overwrite
  // the last error.
  const std::string refused = with_error(kHotkeyRefusedPrefix, windows_error_text(GetLastError()));
  // The previous shortcut stays in force; whether it came back is not reported.
  registered = register_combination(current);
  // Stored last, so the previous shortcut has already been tried again when the requester sees the
  // refusal.
  store_reply(shared, {DistressReply::Kind::Refused, refused});
}

// Hotkeys registered without a window arrive on this thread's queue, so the
// loop reads them itself; nothing is dispatched.
void distress_hotkey_loop(std::promise<StartReport> report, DistressShared& shared, DistressCombination current) {
  MSG msg;
  // A thread has a message queue only once it calls into the window system; it
  // must exist before the link thread learns the id and posts to it.
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  bool registered = register_combination(current);
  StartReport start{GetCurrentThreadId(), std::nullopt};
  // A refused shortcut does not end the thread: the loop still runs, so a later change can
  // register another one.
  if (!registered) start.failure = with_error(kHotkeyRefusedPrefix, windows_error_text(GetLastError()));
  report.set_value(std::move(start));

  // Ends on WM_QUIT (0) and on an error (-1).
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_HOTKEY && msg.wParam == kDistressHotkeyId) {
      shared.presses.fetch_add(1);
    } else if (msg.message == kDistressChangeMessage) {
      change_combination(shared, current, registered,
                         {static_cast<std::uint32_t>(msg.wParam), static_cast<std::uint32_t>(msg.lParam)});
    }
  }
  if (registered) UnregisterHotKey(nullptr, kDistressHotkeyId);
}

}  // namespace

DistressListener start_distress_listener() {
  DistressListener listener;
  std::promise<StartReport> report;
  std::future<StartReport> arrived = report.get_future();
  // A promise can only be moved; holding it through a shared_ptr keeps the lambda copyable. The
  // captured `shared` keeps the slot and the counter alive for the thread even if the record goes
  // away.
  auto started = sys::start_named_thread(
      "quorv-detresse", kListenerStack,
      [report = std::make_shared<std::promise<StartReport>>(std::move(report)), shared = listener.shared]() mutable {
        distress_hotkey_loop(std::move(*report), *shared, kDefaultDistressCombination);
      });
  if (!started) {
    listener.status = std::string(kListenerNotStarted);
    return listener;
  }
  try {
    // Throws future_error if the thread dropped its promise without reporting; `present` then
    // stays false and later requests only record their combination.
    StartReport start = arrived.get();
    listener.present = true;
    listener.thread_id = start.thread_id;
    listener.status = std::move(start.failure);
  } catch (const std::future_error&) {
    listener.status = std::string(kListenerEndedEarly);
  }
  return listener;
}

std::expected<void, std::string> request_distress_combo(DistressListener& listener, DistressCombination combination) {
  if (!listener.present) {
    listener.current = combination;
    return {};
  }
  // Cleared before posting: an answer to an abandoned request that comes in
  // now is dropped; one that comes later is taken for this request's answer.
  listener.shared->reply.locked([](DistressReply& slot) { slot = {}; });
  if (!PostThreadMessageW(listener.thread_id, kDistressChangeMessage, combination.modifiers, combination.vk))
    return std::unexpected(with_error(kListenerUnreachablePrefix, windows_error_text(GetLastError())));

  const auto deadline = std::chrono::steady_clock::now() + kDistressReplyWait;
  std::optional<DistressReply> answer;
  for (;;) {
    // The answer is copied out under the lock, and the sleep happens outside it so that the
    // listener can write.
    listener.shared->reply.locked([&](DistressReply& slot) {
      if (slot.kind != DistressReply::Kind::Pending) answer = slot;
    });
    if (answer) break;
    // Tested after the slot has been read, so an answer that arrived during the last sleep still
    // counts.
    if (std::chrono::steady_clock::now() > deadline) return std::unexpected(std::string(kListenerSilent));
    std::this_thread::sleep_for(kDistressReplyPoll);
  }
  // Returns before the record is touched, so `current` and `status` keep their values.
  if (answer->kind == DistressReply::Kind::Refused) return std::unexpected(answer->text);
  listener.current = combination;
  listener.status.reset();
  return {};
}

}  // namespace quorv::app
