/*
 * Keeps the console to one instance per session with a named mutex, and lets a later start reach
 * the first through two named semaphores. The later start releases one to ask and waits on the
 * other; the holder's thread waits on the first, posts to the event loop, and the loop releases
 * the second. Both sides check that the user owns the semaphores before using them.
 */
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <expected>
#include <memory>
#include <optional>

#include "app/quorv-app/shell/console_place.hpp"
#include "app/quorv-app/shell/page_files.hpp"
#include "sys/handle.hpp"
#include "sys/utf.hpp"
#include "textes/catalogue.hpp"

namespace quorv::app {
namespace {

// `Local\` names belong to one session, so consoles in two sessions do not see each other.
constexpr wchar_t kPlaceMutex[] = L"Local\\Quorvane.Console.Unique";
constexpr wchar_t kRecalls[] = L"Local\\Quorvane.Console.Rappel";
constexpr wchar_t kAnswers[] = L"Local\\Quorvane.Console.Rappel.Reponse";
// Recalls waiting at once; past them a start's recall fails, and it says so.
constexpr LONG kMostRecalls = 1024;
constexpr DWORD kOpenRetryMs = 100;

// Owned by the user and open to the user alone.
std::optional<std::wstring> own_object_sddl() {
  const auto sid = user_sid_text();
  if (!sid) return std::nullopt;
  // The owner is named outright because an elevated process may by default make objects owned by
  // the administrators' group, which `made_by_this_user` would refuse.
  return L"O:" + *sid + L"D:P(A;;GA;;;" + *sid + L")";
}

// The handle needs the READ_CONTROL right. Any failure to read the owner counts as another
// account's object.
bool made_by_this_user(HANDLE object) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS)
    return false;
  wchar_t* text = nullptr;
  bool same = false;
  if (owner != nullptr && ConvertSidToStringSidW(owner, &text)) {
    same = user_sid_text() == std::wstring(text);
    LocalFree(text);
  }
  // `owner` points into this descriptor, so it is freed only after the comparison.
  LocalFree(descriptor);
  return same;
}

// Makes a recall semaphore with the user's own descriptor, or takes the one
// that exists when the user made it.
std::expected<sys::Handle, std::string> own_semaphore(const wchar_t* name, SECURITY_ATTRIBUTES& attributes) {
  sys::Handle semaphore(CreateSemaphoreW(&attributes, 0, kMostRecalls, name));
  if (!semaphore) return std::unexpected("le semaphore " + sys::narrow(name) + " ne peut etre cree");
  // When the name exists, the call opens that semaphore and ignores the descriptor given, hence
  // the check of its owner. Nothing that sets the last error may come between the creation and
  // this line.
  if (GetLastError() == ERROR_ALREADY_EXISTS && !made_by_this_user(semaphore.get()))
    return std::unexpected("le semaphore " + sys::narrow(name) + " existe deja, fait par un autre compte");
  return semaphore;
}

std::string user_language() {
  wchar_t locale[LOCALE_NAME_MAX_LENGTH] = {};
  if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), locale, LOCALE_NAME_MAX_LENGTH, 0) == 0)
    return "en";
  return std::string(textes::language_of_locale(sys::narrow(locale)));
}

}  // namespace

PlaceClaim take_console_place() {
  HANDLE place = CreateMutexW(nullptr, TRUE, kPlaceMutex);
  // The error code matters even with a handle: 183 means that the mutex was there before.
  const PlaceClaim claim = place_claim(place != nullptr, GetLastError());
  // A place taken is held until the process ends.
  if (place && claim != PlaceClaim::taken) CloseHandle(place);
  return claim;
}

bool recall_console(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const sys::Handle recalls(OpenSemaphoreW(SEMAPHORE_MODIFY_STATE | READ_CONTROL, FALSE, kRecalls));
    const sys::Handle answers(OpenSemaphoreW(SYNCHRONIZE | READ_CONTROL, FALSE, kAnswers));
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (recalls && answers) {
      // Checked before the release, so another account's object is never signalled.
      if (!made_by_this_user(recalls.get()) || !made_by_this_user(answers.get())) return false;
      if (!ReleaseSemaphore(recalls.get(), 1, nullptr)) return false;
      // Opening and waiting share one deadline: if the semaphores appear after 1200 ms of a 5000
      // ms wait, about 3800 ms are left for the answer.
      return WaitForSingleObject(answers.get(), static_cast<DWORD>(std::max<long long>(left, 0))) == WAIT_OBJECT_0;
    }
    if (left <= 0) return false;
    Sleep(static_cast<DWORD>(std::min<long long>(left, kOpenRetryMs)));
  }
}

std::string serve_recalls(const std::function<bool(std::function<void()> answer)>& post) {
  const auto sddl = own_object_sddl();
  if (!sddl) return "le compte de l'utilisateur est illisible";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl->c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return "le descripteur de securite est refuse";
  // Only points to the descriptor, which must therefore live until both semaphores are made.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  auto recalls = own_semaphore(kRecalls, attributes);
  auto answers = own_semaphore(kAnswers, attributes);
  LocalFree(descriptor);
  if (!recalls) return recalls.error();
  if (!answers) return answers.error();
  // The answer may run after this thread is gone.
  const auto answering = std::make_shared<sys::Handle>(std::move(*answers));
  while (WaitForSingleObject(recalls->get(), INFINITE) == WAIT_OBJECT_0) {
    // Recalls that came together show the window once; each is answered.
    LONG taken = 1;
    while (taken < kMostRecalls && WaitForSingleObject(recalls->get(), 0) == WAIT_OBJECT_0) ++taken;
    // Three recalls taken together make one post whose answer releases three, one for each waiting
    // start.
    if (!post([answering, taken] { ReleaseSemaphore(answering->get(), taken, nullptr); }))
      return "la boucle de la console ne prend plus de rappel";
  }
  return "l'attente des rappels a echoue";
}

std::string place_unanswered_text() { return textes::lookup_text(user_language(), "app.place_unanswered"); }

void say_place_unanswered() {
  const std::string text = place_unanswered_text();
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  MessageBoxW(nullptr, sys::widen(text).c_str(), L"Quorvane", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}

}  // namespace quorv::app
