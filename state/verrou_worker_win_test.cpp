/*
 * Starts a real worker thread and checks that it delivers a new record and bears the expected
 * name. The random source runs on that thread, so it is used to read the name from inside.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>

#include "state/verrou_worker.hpp"
#include "tests/support/wait.hpp"

namespace quorv::state {
namespace {

std::wstring current_thread_name() {
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // Looked up at run time, so that a system without the function gives a question mark instead of
  // a load failure.
  static const auto get_description = reinterpret_cast<GetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  PWSTR description = nullptr;
  if (get_description == nullptr || FAILED(get_description(GetCurrentThread(), &description))) return L"?";
  std::wstring name = description;
  LocalFree(description);
  return name;
}

TEST(LockWorker, DerivesOnAThreadNamedVerrou) {
  std::string password = "un mot de passe neuf";
  LockJob job;
  job.kind = LockJob::Kind::Change;
  job.nouveau = sys::SecretText::take(password);
  // Written on the worker before delivery and read after poll has returned the outcome; the
  // mailbox's mutex orders the two.
  std::wstring worker_name;
  // The salt is drawn on the worker's thread.
  auto mailbox = start_lock_worker(std::move(job), 1, [&](std::span<std::uint8_t> salt) {
    worker_name = current_thread_name();
    std::ranges::fill(salt, std::uint8_t{7});
    return true;
  });
  ASSERT_NE(mailbox, nullptr);
  std::optional<WorkerOutcome> outcome;
  // poll empties the mailbox, so the condition itself must store what it takes.
  testing::wait_until(
      "the worker's outcome", [&] { return (outcome = mailbox->poll()).has_value(); }, std::chrono::milliseconds(5));
  EXPECT_TRUE(std::holds_alternative<Replaced>(*outcome));
  EXPECT_EQ(worker_name, L"verrou");
}

}  // namespace
}  // namespace quorv::state
